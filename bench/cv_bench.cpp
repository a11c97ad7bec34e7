// Résumé studio, each figure beside its floor or peer from the same run:
//  - list_cv_documents of 500 documents of 20 KB, beside reading the same
//    files whole;
//  - save_cv_document of a 1 MB content, beside writing its bytes into place;
//  - export_cv_docx of the sample résumé, beside writing the package's bytes;
//  - export_cv_pdf of a résumé page, beside `soffice --headless --convert-to
//    pdf` of the same HTML by hand (its own profile, as every export has).
// Run from the build's bench folder: cv_bench <repository root>.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/external_run.h"
#include "core/path_rules.h"
#include "core/uuid.h"
#include "curriculum/curriculum.h"
#include "lib/figure.h"
#include "lib/timing.h"
#include "support/dispatch_fixture.h"

namespace fs = std::filesystem;
using namespace lumanto;
using bench::Clock;
using bench::median_ms;
using bench::ms_since;

namespace {

// Ends the whole program with exit code 1 on the first failure, so no later figure is recorded
// from a run that went wrong.
void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "cv_bench: %s\n", what.c_str());
    std::exit(1);
  }
}

// A résumé content of about `bytes` bytes: the sample with a long project list.
Json content_of_size(const Json& sample, std::size_t bytes) {
  // The length is estimated, not measured at the end: it starts from the sample's compact JSON and
  // grows with each item. The result overshoots by up to one item and the section around the
  // items. A sample already longer than `bytes` gains only a section with no items.
  Json content = sample;
  Json items = Json::array();
  std::size_t size = content.dump().size();
  // An item is a little under 300 bytes, so 1 MB takes roughly 3,500 of them.
  for (int i = 0; size < bytes; ++i) {
    Json item = {{"id", "pr" + std::to_string(i)}, {"name", "Proyecto número " + std::to_string(i)},
                 {"description", "Migración de la plataforma de datos con mejoras de rendimiento y coste. " + std::string(120, 'x')},
                 {"technologies", "Spark, Kafka, Python"}};
    // The extra byte is the comma between items. The item has to be measured before the next line
    // moves it away.
    size += item.dump().size() + 1;
    items.push_back(std::move(item));
  }
  content["sections"].push_back({{"id", "extra"}, {"type", "projects"}, {"title", "Más proyectos"}, {"visible", true}, {"items", items}});
  return content;
}

// Takes the content by value and moves it in, so a caller with a shared content pays for one copy
// here and a temporary is not copied again.
Json document(const std::string& id, Json content) {
  return {{"id", id}, {"title", "CV " + id}, {"templateSlug", "corporate-classic"}, {"language", "es"},
          {"content", std::move(content)}, {"createdAt", ""}, {"updatedAt", ""}};
}

// The order matters: the listing must see exactly the 500 small documents, so the store has to
// start empty and the big document may be saved only after the listing is timed.
void list_and_save(testkit::DispatchFixture& f, const Json& sample) {
  const Json small = content_of_size(sample, 20 * 1024);
  for (int i = 0; i < 500; ++i) {
    auto r = f.run("save_cv_document", {{"request", {{"document", document("doc-" + std::to_string(i), small)}}}});
    check(r.ok, r.error());
  }
  const fs::path dir = f.home.config() / "Lumanto" / "cv";
  double list = median_ms(9, [&] {
    auto r = f.run("list_cv_documents");
    check(r.ok && r.value.size() == 500, "list");
  });
  double read = median_ms(9, [&] {
    std::size_t n = 0;
    // Adding up the sizes gives the reads a result to check. The bound is 500 × 20,000 =
    // 10,000,000 bytes, a little under the nominal 500 × 20,480 = 10,240,000.
    for (const auto& e : fs::directory_iterator(dir)) n += core::read_whole_file(e.path())->size();
    check(n > 500 * 20000, "read");
  });
  std::printf("list_cv_documents, 500 of 20 KB: %.1f ms (reading the files alone %.1f ms)\n", list, read);
  bench::record_figure({.what = "list_cv_documents of 500 documents of 20 KB", .value = list, .unit = "ms", .target = "<100",
                        .peer = "reading the 500 files whole", .peer_value = read, .floor = true});

  const Json big = content_of_size(sample, 1024 * 1024);
  // The bridge hands the command its parsed arguments: their copies are made
  // before the clock starts.
  std::vector<Json> requests(21, Json{{"request", {{"document", document("big", big)}}}});
  std::size_t next = 0;
  // Each call moves one prepared request out of the vector, so the number of runs must stay equal
  // to the 21 copies made above; one more call would read past the end. They all carry the id
  // "big", so every save after the first meets a document that already exists.
  double save = median_ms(21, [&] { check(f.run("save_cv_document", std::move(requests[next++])).ok, "save"); });
  // Read after the saves, so the floor writes exactly the bytes the command left on disk. The copy
  // goes into the same folder and so onto the same file system.
  const std::string bytes = *core::read_whole_file(dir / "big.json");
  double write = median_ms(21, [&] { check(bool(core::write_file_atomic(dir / "copy.bin", bytes)), "write"); });
  std::printf("save_cv_document, 1 MB: %.1f ms (writing its %zu bytes into place %.1f ms)\n", save, bytes.size(), write);
  bench::record_figure({.what = "save_cv_document of a 1 MB content", .value = save, .unit = "ms", .target = "<15",
                        .peer = "writing the file's bytes into place", .peer_value = write, .floor = true});
}

void docx(testkit::DispatchFixture& f, const Json& sample, const fs::path& out) {
  const Json request = {{"request", {{"content", sample}, {"output_path", (out / "cv.docx").native()}}}};
  double ours = median_ms(21, [&] { check(f.run("export_cv_docx", request).ok, "docx"); });
  // The exports have to come first: the package they leave supplies the bytes for the floor.
  const std::string bytes = *core::read_whole_file(out / "cv.docx");
  double write = median_ms(21, [&] { check(bool(core::write_file_atomic(out / "copy.docx", bytes)), "write"); });
  std::printf("export_cv_docx, sample: %.2f ms (writing its %zu bytes into place %.2f ms)\n", ours, bytes.size(), write);
  bench::record_figure({.what = "export_cv_docx of the sample résumé", .value = ours, .unit = "ms", .target = "<20",
                        .peer = "writing the package's bytes into place", .peer_value = write, .floor = true});
}

// Makes a plain page from the sample: a heading for each section, then its own text and the text
// fields of its items as paragraphs. The sample must have "sections", and a section's "content",
// where present, must be a string, or the conversion throws.
std::string resume_html(const Json& sample) {
  std::string body;
  for (const auto& s : sample["sections"]) {
    body += "<h2>" + s.value("title", std::string()) + "</h2>";
    if (s.contains("content")) body += "<p>" + s["content"].get<std::string>() + "</p>";
    // A section without items yields an empty array and adds nothing. Ids and values that aren't
    // strings are left out: {"id": "pr0", "name": "X", "visible": true} gives just <p>X</p>.
    for (const auto& item : s.value("items", Json::array()))
      for (auto it = item.begin(); it != item.end(); ++it)
        if (it.key() != "id" && it->is_string()) body += "<p>" + it->get<std::string>() + "</p>";
  }
  return "<!DOCTYPE html>\n<html lang=\"es\">\n<head><meta charset=\"utf-8\"><title>CV</title><style>"
         "body{font-family:Helvetica,Arial,sans-serif}h2{color:#0f766e;text-transform:uppercase;font-size:9pt}"
         "</style></head><body><div class=\"resume-page\"><div class=\"rb-doc\"><h1>Lucía Fernández</h1>" +
         body + "</div></div></body></html>";
}

// Both sides convert the same HTML: the command gets it inside its request, soffice from a file
// written before any clock starts.
void pdf_export(testkit::DispatchFixture& f, const Json& sample, const fs::path& out) {
  const std::string html = resume_html(sample);
  const Json request = {{"request", {{"html", html}, {"output_path", (out / "cv.pdf").native()}}}};
  const fs::path input = out / "by-hand.html";
  check(bool(core::write_file_atomic(input, html)), "html");
  auto by_hand = [&] {
    // A new folder for each run makes soffice set up its profile from nothing every time. A shared
    // one would make the runs after the first cheaper and the comparison uneven.
    fs::path profile = out / ("profile-" + core::uuid_v4());
    core::ExternalRun run;
    run.program = "/usr/bin/soffice";
    // UserInstallation takes a file URL, not a plain path. soffice names its output after the
    // input, so by-hand.html becomes by-hand.pdf in the output folder. The input filter opens the
    // page as a Writer document.
    run.args = {"-env:UserInstallation=" + core::file_uri(profile.native()), "--headless", "--infilter=HTML (StarWriter)",
                "--convert-to", "pdf", "--outdir", (out / "by-hand").native(), input.native()};
    run.capture = true;
    run.name = "LibreOffice";
    run.time_limit = std::chrono::minutes(5);
    auto r = core::run_external(run, {});
    check(r && r->exit_code == 0 && fs::exists(out / "by-hand" / "by-hand.pdf"), "soffice by hand");
    // The caller's clock is still running here, so removing the profile counts towards the time by
    // hand.
    fs::remove_all(profile);
  };
  // Taken in turns, so that a busy moment of the machine falls on both.
  std::vector<double> ours_runs, theirs_runs;
  for (int i = 0; i < 7; ++i) {
    auto t0 = Clock::now();
    auto r = f.run("export_cv_pdf", request, 300000);
    check(r.ok, r.error());
    ours_runs.push_back(ms_since(t0));
    t0 = Clock::now();
    by_hand();
    theirs_runs.push_back(ms_since(t0));
  }
  std::sort(ours_runs.begin(), ours_runs.end());
  std::sort(theirs_runs.begin(), theirs_runs.end());
  // Index 3 is the middle of the 7 sorted runs and has to change along with the loop's count.
  double ours = ours_runs[3], theirs = theirs_runs[3];
  std::printf("export_cv_pdf: %.0f ms (soffice --convert-to pdf by hand %.0f ms)\n", ours, theirs);
  // The target is a ratio to the run by hand: with 2,000 ms there, the export may take up to 2,200
  // ms.
  bench::record_figure({.what = "export_cv_pdf of a résumé page", .value = ours, .unit = "ms", .target = "<=1.1x",
                        .peer = "soffice --headless --convert-to pdf by hand", .peer_value = theirs});
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::current_path();
  auto text = core::read_whole_file(root / "tests" / "fixtures" / "cv" / "sample-resume.json");
  // Has to stay before the parse, which dereferences `text` and needs it to hold a value.
  check(bool(text), "no sample résumé under " + root.native());
  const Json sample = Json::parse(*text);
  // One fixture serves all three benchmarks. list_and_save goes first because it counts the stored
  // documents and needs a store that nothing else has written to.
  testkit::DispatchFixture f;
  testkit::TempDir out;
  list_and_save(f, sample);
  docx(f, sample, out.path());
  pdf_export(f, sample, out.path());
  return 0;
}
