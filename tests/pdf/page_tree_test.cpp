// Page trees that readers take differently: a catalogue whose Pages is the
// page itself, a Count that lies, a Pages that names no page. Every tool's
// output keeps the pages its input shows, in a tree every reader counts
// alike, or the job fails and writes nothing.
#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <thread>

#include "core/process.h"
#include "pdf/job_fixture.h"
#include "pdf/thumbnails.h"
#include "pdf/tools/tool_table.h"
#include "support/call.h"
#include "support/pdf_builder.h"

using namespace lumanto;
using testkit::call;
namespace fs = std::filesystem;

namespace {

const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

std::string content_stream(const std::string& text) {
  std::string content = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET";
  return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

std::string page_dict(const std::string& parent) {
  return "<< /Type /Page " + parent + "/MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>";
}

// Readers show one page: the catalogue's Pages is that page.
std::string root_is_the_page() {
  return testpdf::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", page_dict(""), kFont, content_stream("Sola")});
}

// One kid under a node that claims ten billion pages.
std::string count_that_lies() {
  return testpdf::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                             "<< /Type /Pages /Count 9999999999 /Kids [5 0 R] >>", kFont, content_stream("Una"),
                             page_dict("/Parent 2 0 R ")});
}

// Two pages under an inner node whose Count lies, below a root that tells the truth.
std::string inner_count_that_lies() {
  return testpdf::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 2 /Kids [5 0 R] >>", kFont,
                             content_stream("Dos"), "<< /Type /Pages /Parent 2 0 R /Count 7 /Kids [6 0 R 7 0 R] >>",
                             page_dict("/Parent 5 0 R "), page_dict("/Parent 5 0 R ")});
}

// The catalogue's Pages is an action: there is no page at all.
std::string pages_is_an_action(bool typed) {
  return testpdf::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                             std::string("<< ") + (typed ? "/Type /Action " : "") + "/S /URI /URI (https://example.org/) >>"});
}

// The pages of a written file as qpdf reads them, and the Count its tree claims.
struct ReadBack {
  std::size_t pages = 0;
  long long count = -1;
};
ReadBack read_back(const fs::path& file, const char* password = nullptr) {
  auto q = testpdf::open_pdf(file, password);
  ReadBack r;
  r.pages = q->getAllPages().size();
  QPDFObjectHandle count = q->getRoot().getKey("/Pages").getKey("/Count");
  if (count.isInteger()) r.count = count.getIntValue();
  return r;
}

// What qpdf's own program counts, without the library's repairs.
std::string qpdf_npages(const fs::path& file, const std::string& password = "") {
  core::ProcessOptions run;
  run.program = "/usr/bin/qpdf";
  if (!password.empty()) run.args.push_back("--password=" + password);
  run.args.insert(run.args.end(), {"--show-npages", file.string()});
  auto r = core::run_process(run);
  return r ? r->stdout_text : "<qpdf failed>";
}

class PageTreeTest : public testpdf::PdfJobTest {};

TEST_F(PageTreeTest, EveryToolKeepsThePagesItsInputShows) {
  struct Shape {
    const char* name;
    std::string bytes;
    std::size_t pages;
  };
  const Shape shapes[] = {
      {"root is the page", root_is_the_page(), 1},
      {"count that lies", count_that_lies(), 1},
      {"inner count that lies", inner_count_that_lies(), 2},
  };
  struct Tool {
    const char* slug;
    Json options;
    const char* password;  // of the output
    std::size_t copies;    // inputs given
  };
  const Tool tools[] = {
      {"rotate-pdf", Json::object(), nullptr, 1},
      {"compress-pdf", Json::object(), nullptr, 1},
      {"crop-pdf", Json::object(), nullptr, 1},
      {"repair-pdf", Json::object(), nullptr, 1},
      {"pdf-to-pdfa", Json::object(), nullptr, 1},
      {"protect-pdf", {{"password", "clave"}}, "clave", 1},
      {"unlock-pdf", {{"password", "clave"}}, nullptr, 1},
      {"sign-pdf", {{"text", "Firmado"}}, nullptr, 1},
      {"watermark-pdf", {{"text", "COPIA"}}, nullptr, 1},
      {"page-numbers-pdf", Json::object(), nullptr, 1},
      {"reorder-pages-pdf", Json::object(), nullptr, 1},
      {"merge-pdf", Json::object(), nullptr, 2},
  };
  for (const Shape& shape : shapes) {
    const fs::path in = dir.path() / "in.pdf";
    testpdf::write_file(in, shape.bytes);
    for (const Tool& t : tools) {
      SCOPED_TRACE(std::string(shape.name) + ", " + t.slug);
      const fs::path out = dir.path() / (std::string(t.slug) + ".pdf");
      std::vector<std::string> inputs(t.copies, in.string());
      auto last = run_tool(t.slug, inputs, out.string(), t.options);
      ASSERT_EQ(last["status"], "completed") << last.dump();
      const std::size_t expected = shape.pages * t.copies;
      ReadBack r = read_back(out, t.password);
      EXPECT_EQ(r.pages, expected);
      EXPECT_EQ(r.count, static_cast<long long>(expected));
      EXPECT_EQ(qpdf_npages(out, t.password ? t.password : ""), std::to_string(expected) + "\n");
    }
    // Split writes the one page it shows.
    const fs::path folder = dir.path() / "split";
    auto last = run_tool("split-pdf", {in.string()}, folder.string());
    ASSERT_EQ(last["status"], "completed") << shape.name << ": " << last.dump();
    ASSERT_EQ(last["output_paths"].size(), shape.pages) << shape.name;
    for (const auto& file : last["output_paths"]) EXPECT_EQ(read_back(file.get<std::string>()).pages, 1u);
    fs::remove_all(folder);
  }
  // The input is read, never written.
  EXPECT_EQ(testpdf::read_file(dir.path() / "in.pdf"), inner_count_that_lies());
}

TEST_F(PageTreeTest, EveryToolRefusesAnInputWithoutPagesAndWritesNothing) {
  const char* slugs[] = {"rotate-pdf",   "compress-pdf",     "crop-pdf",          "repair-pdf",
                         "pdf-to-pdfa",  "protect-pdf",      "unlock-pdf",        "sign-pdf",
                         "watermark-pdf", "page-numbers-pdf", "reorder-pages-pdf", "merge-pdf",
                         "split-pdf",    "delete-pages-pdf", "pdf-to-jpg",        "compare-pdf",
                         "pdf-to-excel", "pdf-to-word",      "pdf-to-powerpoint", "summarize-pdf",
                         "translate-pdf"};
  const Json options = {{"password", "clave"}, {"text", "x"}, {"pages", "1"}};
  for (bool typed : {true, false}) {
    const fs::path in = dir.path() / "empty.pdf";
    testpdf::write_file(in, pages_is_an_action(typed));
    for (const char* slug : slugs) {
      SCOPED_TRACE(std::string(slug) + (typed ? ", typed action" : ", untyped action"));
      const fs::path out = dir.path() / "out" / "result.pdf";
      fs::create_directories(out.parent_path());
      testpdf::write_file(out, "the file that was there");
      auto last = run_tool(slug, {in.string(), in.string()}, out.string(), options);
      EXPECT_EQ(last["status"], "failed") << last.dump();
      EXPECT_EQ(last["error"], "PDF: El PDF no tiene páginas");
      EXPECT_EQ(testpdf::read_file(out), "the file that was there");
      std::size_t entries = std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator());
      EXPECT_EQ(entries, 1u);
    }
  }
}

// The last word on a written result: a tool that keeps pages never stands
// with fewer than its input shows, a result without pages or with a tree
// readers count otherwise never stands, and the tools that write the pages
// chosen may write fewer.
TEST_F(PageTreeTest, AResultWithFewerPagesOrABrokenTreeNeverStands) {
  struct Case {
    const char* what;
    const char* slug;
    std::string bytes;
    std::optional<std::size_t> shown;
    const char* error;  // empty: the result stands
  };
  const Case cases[] = {
      {"rotate keeps one of three", "rotate-pdf", testpdf::simple_pdf(1), 3,
       "El resultado tiene 1 páginas y el PDF 3: no se ha guardado."},
      {"merge keeps two of five", "merge-pdf", testpdf::simple_pdf(2), 5,
       "El resultado tiene 2 páginas y el PDF 5: no se ha guardado."},
      {"compress keeps them all", "compress-pdf", testpdf::simple_pdf(3), 3, ""},
      {"an input of unknown count", "crop-pdf", testpdf::simple_pdf(1), std::nullopt, ""},
      {"reorder writes the pages chosen", "reorder-pages-pdf", testpdf::simple_pdf(2), 4, ""},
      {"an empty page tree", "rotate-pdf",
       testpdf::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 0 /Kids [] >>"}), 1, "El resultado no tiene páginas: no se ha guardado."},
      {"a Count that lies", "repair-pdf", count_that_lies(), 1,
       "El resultado no tiene un árbol de páginas válido: no se ha guardado."},
      {"a Pages that names no page", "crop-pdf", pages_is_an_action(true), 1,
       "El resultado no tiene un árbol de páginas válido: no se ha guardado."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path written = dir.path() / "written.pdf";
    testpdf::write_file(written, c.bytes);
    auto checked = pdf::check_tool_result(c.slug, written, c.shown);
    if (std::string_view(c.error).empty()) {
      EXPECT_TRUE(checked) << checked.error().display();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text(), c.error);
    }
  }
}

// Ghostscript's start counts in the first page's time, which a busy machine
// stretches: the first page has the whole run's budget.
TEST_F(PageTreeTest, ThumbnailsOfABusyMachineStillShowTheFirstPage) {
  const fs::path file = dir.path() / "one.pdf";
  testpdf::write_file(file, testpdf::simple_pdf(1));
  std::atomic<bool> stop = false;
  std::vector<std::jthread> busy;
  for (int i = 0; i < 4; ++i)
    busy.emplace_back([&] {
      volatile unsigned long spin = 0;
      while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
    });
  auto thumbs = call(dispatcher, "pdf_page_thumbnails", Json({{"path", file.string()}}), 60000);
  // A page limit no start fits in still leaves the first page its image.
  auto tight = pdf::pdf_page_thumbnails(file, {}, {.page = std::chrono::milliseconds(1), .job = std::chrono::seconds(30)});
  stop = true;
  busy.clear();
  ASSERT_TRUE(thumbs.ok) << thumbs.error();
  ASSERT_EQ(thumbs.value.size(), 1u);
  ASSERT_TRUE(tight) << tight.error().display();
  ASSERT_EQ(tight->size(), 1u);
  for (const std::string& image : {thumbs.value[0].get<std::string>(), tight->front()}) {
    std::string bytes(image.size(), '\0');
    std::size_t len = 0;
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), image.data(),
                                image.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    EXPECT_TRUE(std::string_view(bytes.data(), len).starts_with("\x89PNG"));
  }
}

}  // namespace
