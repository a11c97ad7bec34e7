#pragma once
// Editor commands through the program's own dispatcher, with PDFs made in
// the tests and the real Ghostscript, Tesseract and qpdf.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/dispatch_fixture.h"
#include "support/pdf_builder.h"
#include "support/temp_home.h"

namespace lumanto::testeditor {

class EditorTest : public ::testing::Test {
 protected:
  testkit::DispatchFixture app;
  testkit::TempDir dir;

  testkit::CallResult run(const std::string& name, Json args, int timeout_ms = 120000) {
    return app.run(name, std::move(args), timeout_ms);
  }
  // Opens the file and answers the session id (the test fails without one).
  std::string open(const std::filesystem::path& path);
  std::filesystem::path session_folder(const std::string& id) const;
  std::filesystem::path working_copy(const std::string& id) const;
  Json objects(const std::string& id, int page = 0);
  // Writes a document built with TestDoc into the test's folder.
  std::filesystem::path save(testpdf::TestDoc& doc, const std::string& name);
};

// The plain text of a PDF file, pages joined by form feeds.
std::string pdf_text(const std::filesystem::path& path);
// Dark pixels of page 1 rendered in grey at 72 dpi within a box in points
// from the page's top-left corner.
std::size_t dark_pixels(const std::filesystem::path& pdf, int left, int top, int width, int height);

}  // namespace lumanto::testeditor
