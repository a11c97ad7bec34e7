#pragma once
// Tiny PDFs written as text for the tests, and a reader for the results.
#include <qpdf/QPDF.hh>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lumanto::testpdf {

// Objects numbered from 1 in order; object 1 must be the catalogue.
std::string build_pdf(const std::vector<std::string>& objects);

// A flat document of `pages` pages of 612 x 792; page n shows the text "Page n".
std::string simple_pdf(int pages, int width = 612, int height = 792);

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// Opens a file with qpdf (the password, if any, given).
std::unique_ptr<QPDF> open_pdf(const std::filesystem::path& path, const char* password = nullptr);

// The decoded content of a page, its Contents streams joined.
std::string page_content(QPDFObjectHandle page);

// The testdata corpus copied into the fixtures.
std::filesystem::path corpus_dir();
std::vector<std::filesystem::path> corpus_files();

}  // namespace lumanto::testpdf
