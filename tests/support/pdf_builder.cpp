/*
 * Writes small PDFs as plain text and reads PDFs back for checks. simple_pdf composes the objects
 * of a text-only document and passes them to build_pdf, which numbers them and adds the header,
 * cross-reference table and trailer. The reading half opens files through qpdf, joins a page's
 * content streams and lists the sample files.
 */
#include "support/pdf_builder.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/temp_home.h"

namespace lumanto::testpdf {

std::string build_pdf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it is the byte position where "N 0 obj" starts. The
    // header is 15 bytes long, so object 1 is listed at 0000000015.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = out.size();
  // One more than the number of objects, because entry 0 is the head of the free list.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    // Readers find an entry by multiplying its number, so each one must be exactly 20 bytes; the
    // space before the newline makes up the length.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string simple_pdf(int pages, int width, int height) {
  // 1 catalogue, 2 pages node, 3 font, then page + content pairs.
  std::vector<std::string> objs;
  std::string kids;
  // Page i, counted from 0, is object 4 + 2i and its content 5 + 2i: two pages give "4 0 R 6 0 R
  // ". The pushes below must keep this order.
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objs.push_back("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pages; ++i) {
    std::string content = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
                   std::to_string(height) + "] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                   std::to_string(5 + 2 * i) + " 0 R >>");
    objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  return build_pdf(objs);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A file that can't be opened gives an empty string, just as an empty file does.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::unique_ptr<QPDF> open_pdf(const std::filesystem::path& path, const char* password) {
  auto q = std::make_unique<QPDF>();
  q->setSuppressWarnings(true);
  q->processFile(path.c_str(), password);
  return q;
}

std::string page_content(QPDFObjectHandle page) {
  QPDFObjectHandle contents = page.getKey("/Contents");
  std::string out;
  // The newline keeps the last token of one stream from running into the first of the next.
  // Anything that isn't a stream is skipped, so a page without Contents gives an empty string.
  auto add = [&](QPDFObjectHandle s) {
    if (!s.isStream()) return;
    auto buf = s.getStreamData();
    out.append(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
    out += "\n";
  };
  if (contents.isArray())
    for (int i = 0; i < contents.getArrayNItems(); ++i) add(contents.getArrayItem(i));
  else
    add(contents);
  return out;
}

std::filesystem::path corpus_dir() { return testkit::fixtures_dir() / "pdf"; }

std::vector<std::filesystem::path> corpus_files() {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(corpus_dir()))
    if (e.path().extension() == ".pdf") out.push_back(e.path());
  // Directory iteration has no fixed order; sorting makes runs repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace lumanto::testpdf
