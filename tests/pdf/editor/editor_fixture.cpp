/*
 * Helpers that drive the editor through its commands and then inspect what it left on disk. A test
 * opens a file to get a session id, and that id leads to the session's folder, its working copy
 * and its text listing. The two free functions judge a PDF from outside the editor, by its
 * extracted text and by its rendered pixels.
 */
#include "pdf/editor/editor_fixture.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/folders.h"
#include "pdf/text/text.h"

namespace lumanto::testeditor {

namespace fs = std::filesystem;

std::string EditorTest::open(const fs::path& path) {
  auto r = run("editor_open", {{"path", path.string()}});
  // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void; a failed
  // open yields an empty id.
  EXPECT_TRUE(r.ok) << r.error();
  return r.ok ? r.value["session_id"].get<std::string>() : std::string();
}

fs::path EditorTest::session_folder(const std::string& id) const { return *core::app_temp_dir() / ("lm-edit-" + id); }

// Answers the first .pdf met, and directory order is unspecified. Ask for the path before a step
// that puts a second PDF in the folder. A missing session folder throws.
fs::path EditorTest::working_copy(const std::string& id) const {
  for (const auto& e : fs::directory_iterator(session_folder(id)))
    if (e.path().extension() == ".pdf") return e.path();
  return {};
}

Json EditorTest::objects(const std::string& id, int page) {
  auto r = run("editor_text_objects", {{"sessionId", id}, {"pageIndex", page}});
  EXPECT_TRUE(r.ok) << r.error();
  return r.value;
}

fs::path EditorTest::save(testpdf::TestDoc& doc, const std::string& name) {
  fs::path p = dir.path() / name;
  doc.save(p);
  return p;
}

std::string pdf_text(const fs::path& path) {
  auto text = pdf::text::extract_pdf_text_file(path);
  // A failure comes back as "<error>", so a search for expected text fails and prints the reason.
  return text ? *text : std::string("<") + text.error().display() + ">";
}

std::size_t dark_pixels(const fs::path& pdf, int left, int top, int width, int height) {
  testkit::TempDir out;
  fs::path pgm = out.path() / "page.pgm";
  std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r72 -dFirstPage=1 -dLastPage=1 -sOutputFile='" +
                    pgm.string() + "' '" + pdf.string() + "' >/dev/null 2>&1";
  // A failed render counts as 0 dark pixels, which fails tests that ask for more than some number.
  if (std::system(cmd.c_str()) != 0) return 0;
  std::ifstream in(pgm, std::ios::binary);
  // "P5", a comment Ghostscript adds, the size, the largest value.
  std::string line, header;
  // Lines are gathered until the magic and three numbers parse, for example "P5", "612 792",
  // "255". The stream then stands on the first pixel byte, so reading one line more would swallow
  // image data.
  while (std::getline(in, line)) {
    if (line.starts_with("#")) continue;
    header += line + " ";
    std::istringstream fields(header);
    std::string magic;
    int a = 0, b = 0, c = 0;
    if (fields >> magic >> a >> b >> c) break;
  }
  std::istringstream fields(header);
  std::string magic;
  int w = 0, h = 0, max = 0;
  fields >> magic >> w >> h >> max;
  std::string pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t dark = 0;
  // Pixels lie row by row, one byte each, and at 72 dpi one pixel is one point. The unsigned cast
  // matters: where char is signed, a light 200 would read as -56 and count as dark.
  for (int y = top; y < top + height && y < h; ++y)
    for (int x = left; x < left + width && x < w; ++x)
      if (static_cast<std::size_t>(y * w + x) < pixels.size() &&
          static_cast<unsigned char>(pixels[static_cast<std::size_t>(y * w + x)]) < 128)
        ++dark;
  return dark;
}

}  // namespace lumanto::testeditor
