// Damaged files of the shapes found in the wild, through every PDF tool by
// the dispatcher: each tool reads the pages the page count reports, every
// output opens whole in qpdf and pdfinfo, and failures speak Spanish.
#include <gtest/gtest.h>

#include <malloc.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "core/process.h"
#include "pdf/job_fixture.h"
#include "support/call.h"
#include "support/pdf_builder.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

class OneReadingTest : public testpdf::PdfJobTest {};

const std::string kContent = "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET";
const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

std::string stream_object(const std::string& dict_extra, const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + dict_extra + " >>\nstream\n" + data + "\nendstream";
}

// The objects one after another with no table of their own; `head` starts
// the file and `tail` ends it.
std::string loose_objects(const std::string& head, const std::vector<std::string>& objects, const std::string& tail) {
  std::string out = head;
  for (std::size_t i = 0; i < objects.size(); ++i)
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  return out + tail;
}

// No %PDF header, a direct catalogue in the trailer, a tree node without
// /Type and /Count, the page a direct dictionary in /Kids without /Type or
// /MediaBox, and a startxref without its offset.
std::string headerless_direct_page() {
  return loose_objects("junk\n",
                       {"<< /Kids [<< /Resources << /Font << /F1 2 0 R >> >> /Contents 3 0 R >>] >>", kFont,
                        stream_object("", kContent)},
                       "trailer\n<< /Root << /Pages 1 0 R >> >>\nstartxref\n%%EOF\n");
}

// A sound table whose trailer names no catalogue: the library's plain reading
// finds no pages, the objects hold one.
std::string trailer_without_root() {
  std::string pdf = testpdf::build_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [4 0 R] >>", kFont,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
       stream_object("", kContent)});
  auto at = pdf.rfind("/Root 1 0 R");
  return pdf.erase(at, 11);
}

// Two pages; the second's content claims ASCII85 and holds bytes it can't be.
std::string undecodable_stream() {
  return testpdf::build_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 2 /Kids [4 0 R 6 0 R] >>", kFont,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
       stream_object("", kContent),
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 7 0 R >>",
       stream_object(" /Filter /ASCII85Decode", "BT \x01\x02\xff vwxyz{|} ET~>")});
}

// A page tree that needs settling, and an object numbered at the library's
// limit, so that no new object can be added to the file as read.
std::string object_past_the_limit() {
  std::string pdf = loose_objects(
      "%PDF-1.4\n", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 7 /Kids [4 0 R] >>", kFont,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
       stream_object("", kContent)},
      "");
  pdf += "2147483647 0 obj\n(far)\nendobj\n";
  return pdf + "trailer\n<< /Root 1 0 R /Size 2147483647 >>\n%%EOF\n";
}

// Needs a user password ("abc") to be opened at all.
std::string protected_pdf(const fs::path& scratch) {
  fs::path plain = scratch / "plain.pdf";
  fs::path locked = scratch / "locked.pdf";
  testpdf::write_file(plain, testpdf::simple_pdf(1));
  core::ProcessOptions run;
  run.program = "/usr/bin/qpdf";
  run.args = {"--encrypt", "abc", "abc", "256", "--", plain.string(), locked.string()};
  auto r = core::run_process(run);
  if (!r || !r->success()) return {};
  return testpdf::read_file(locked);
}

struct Check {
  bool ok = false;
  std::string text;
};

Check run_checker(const std::string& program, std::vector<std::string> args) {
  core::ProcessOptions run;
  run.program = program;
  run.args = std::move(args);
  auto r = core::run_process(run);
  if (!r) return {false, "not started"};
  return {r->success(), r->stdout_text + r->stderr_text};
}

// Every reader opens the file as written: qpdf finds nothing to repair (but
// a stream kept as it was, when `kept_stream`), and pdfinfo counts `pages`.
void expect_whole(const fs::path& file, int pages, const std::string& label, bool kept_stream) {
  auto check = run_checker("/usr/bin/qpdf", {"--check", file.string()});
  EXPECT_TRUE(check.ok || kept_stream) << label << ": " << check.text;
  static const std::regex complaint("^(WARNING|ERROR|qpdf:)");
  static const std::regex about_the_stream("decoding|without filtering|errors detected");
  std::istringstream lines(check.text);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, complaint)) {
      EXPECT_TRUE(kept_stream && std::regex_search(line, about_the_stream)) << label << ": " << line;
    }
  }
  auto info = run_checker("/usr/bin/pdfinfo", {file.string()});
  EXPECT_TRUE(info.ok) << label << ": " << info.text;
  EXPECT_TRUE(std::regex_search(info.text, std::regex("Pages: +" + std::to_string(pages) + "\n"))) << label << ": " << info.text;
  EXPECT_EQ(info.text.find("Syntax Error"), std::string::npos) << label << ": " << info.text;
}

// A failure the user reads holds no text of the libraries (which write English).
void expect_spanish(const std::string& text, const std::string& label) {
  static const std::regex english(
      "\\b(error|invalid|unable|object|stream|trailer|password|decode|damaged|overflow|max|while|file)\\b",
      std::regex::icase);
  EXPECT_FALSE(std::regex_search(text, english)) << label << ": " << text;
  EXPECT_FALSE(text.empty()) << label;
}

struct Shape {
  const char* name;
  std::string bytes;
  int pages;  // 0: the file is refused by every tool with `refusal`
  const char* refusal = "";
  bool kept_stream = false;  // a stream that doesn't decode is written as it is
};

TEST_F(OneReadingTest, EveryToolReadsThePagesTheCountReportsAndWritesWholeFiles) {
  const std::vector<Shape> shapes = {
      {"headerless, direct page", headerless_direct_page(), 1},
      {"trailer without catalogue", trailer_without_root(), 1},
      {"stream that doesn't decode", undecodable_stream(), 2, "", true},
      {"object past the limit", object_past_the_limit(), 1},
      {"password", protected_pdf(dir.path()), 0,
       "Este PDF está protegido con contraseña. Quítala primero con «Desbloquear PDF»."},
  };
  // One PDF out, with the pages of the input (merge: of both inputs).
  const std::vector<std::string> whole_tools = {"rotate-pdf", "compress-pdf", "repair-pdf",
                                                "crop-pdf",   "pdf-to-pdfa",  "page-numbers-pdf"};
  for (const auto& shape : shapes) {
    ASSERT_FALSE(shape.bytes.empty()) << shape.name;
    const fs::path folder = dir.path() / std::regex_replace(std::string(shape.name), std::regex("[^a-z]+"), "-");
    fs::create_directories(folder);
    const fs::path input = folder / "input.pdf";
    testpdf::write_file(input, shape.bytes);
    auto count = testkit::call(dispatcher, "pdf_page_count", Json({{"path", input.string()}}));
    auto thumbs = testkit::call(dispatcher, "pdf_page_thumbnails", Json({{"path", input.string()}}), 60000);
    if (shape.pages == 0) {
      EXPECT_FALSE(count.ok) << shape.name;
      EXPECT_NE(count.error().find(shape.refusal), std::string::npos) << shape.name << ": " << count.error();
      EXPECT_FALSE(thumbs.ok) << shape.name;
      EXPECT_NE(thumbs.error().find(shape.refusal), std::string::npos) << shape.name << ": " << thumbs.error();
    } else {
      EXPECT_TRUE(count.ok && count.value == shape.pages) << shape.name << ": " << count.error() << count.value;
      EXPECT_TRUE(thumbs.ok && thumbs.value.size() == static_cast<std::size_t>(shape.pages))
          << shape.name << ": " << thumbs.error() << thumbs.value.size();
    }
    auto run = [&](const std::string& slug, std::vector<std::string> inputs, const fs::path& output) {
      Json options = Json::object();
      if (slug == "rotate-pdf") options["degrees"] = 90;
      return run_tool(slug, std::move(inputs), output.string(), options);
    };
    auto expect_done = [&](const Json& r, const std::string& label) {
      if (shape.pages == 0) {
        EXPECT_EQ(r["status"], "failed") << label << r.dump();
        EXPECT_NE(r["error"].get<std::string>().find(shape.refusal), std::string::npos) << label << r.dump();
        return false;
      }
      EXPECT_EQ(r["status"], "completed") << label << r.dump();
      if (r["status"] != "completed") expect_spanish(r.value("error", ""), label);
      return r["status"] == "completed";
    };
    for (const auto& slug : whole_tools) {
      const std::string label = std::string(shape.name) + " / " + slug;
      const fs::path out = folder / (slug + ".pdf");
      if (expect_done(run(slug, {input.string()}, out), label)) {
        expect_whole(out, shape.pages, label, shape.kept_stream);
      }
    }
    {
      const std::string label = std::string(shape.name) + " / merge-pdf";
      const fs::path out = folder / "merged.pdf";
      if (expect_done(run("merge-pdf", {input.string(), input.string()}, out), label)) {
        expect_whole(out, 2 * shape.pages, label, shape.kept_stream);
      }
    }
    {
      const std::string label = std::string(shape.name) + " / split-pdf";
      auto r = run("split-pdf", {input.string()}, folder / "split");
      if (expect_done(r, label)) {
        EXPECT_EQ(r["output_paths"].size(), static_cast<std::size_t>(shape.pages)) << label;
        for (const auto& page : r["output_paths"]) expect_whole(page.get<std::string>(), 1, label, shape.kept_stream);
      }
    }
    {
      const std::string label = std::string(shape.name) + " / pdf-to-jpg";
      auto r = run("pdf-to-jpg", {input.string()}, folder / "images");
      if (expect_done(r, label)) {
        EXPECT_EQ(r["output_paths"].size(), static_cast<std::size_t>(shape.pages)) << label;
      }
    }
  }
}

}  // namespace
