/*
 * Lays a résumé's content out as a flat list of styled paragraphs and has them packed into a DOCX
 * file. cv_docx_document resolves one accent colour, adds the name, job and contact lines, then
 * walks the sections; item_paragraphs chooses an item's layout by its section's type. Optional
 * lines are tested for emptiness before they are added, so a sparse résumé does not fill with
 * blank paragraphs. build_cv_docx puts the finished bytes at the output path.
 */
#include "curriculum/docx/cv_docx.h"

#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <system_error>

#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "core/temp_journal.h"

namespace lumanto::curriculum {

namespace fs = std::filesystem;
using core::AppError;
using core::fail;
using core::Result;
using docx::Run;

namespace {

constexpr std::string_view kBullet = "• ";
constexpr std::string_view kDot = " · ";
constexpr std::string_view kDash = " — ";
constexpr std::string_view kRange = " – ";

// Sizes are in half-points, the unit of Word's w:sz: 20 is 10 pt, 36 is 18 pt. An empty color
// leaves the document's default.
Run run(std::string text, int size, bool bold = false, bool italic = false, std::string color = {}) {
  return {std::move(text), size, bold, italic, std::move(color)};
}
Run entry(std::string text) { return run(std::move(text), 20, true); }
Run body(std::string text) { return run(std::move(text), 20); }
Run detail(std::string text) { return run(std::move(text), 18); }

// The non-empty texts joined with `sep`.
std::string joined(std::initializer_list<std::string> parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    // Skipped before the separator is considered: "Analista" with an empty company gives
    // "Analista", with no dash left over.
    if (p.empty()) continue;
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// Falls back on an empty text alone, so one made of spaces is kept; the result is empty when both
// are.
std::string either(std::string first, std::string second) { return first.empty() ? second : first; }

void item_paragraphs(docx::Document& doc, const std::string& type, const SortedJson& item) {
  auto add = [&](Run r) {
    if (!r.text.empty()) doc.paragraphs.push_back(std::move(r));
  };
  auto bullet = [&](const std::string& text, bool bold) {
    // Tested before the bullet goes on, since "• " alone would no longer count as empty in add.
    if (text.empty()) return;
    std::string line = std::string(kBullet) + text;
    add(bold ? entry(std::move(line)) : body(std::move(line)));
  };
  if (type == "experience") {
    bullet(joined({json_text(item, "role"), json_text(item, "company")}, kDash), true);
    // Always written, so an open-ended job still reads "– Actualidad".
    std::string dates =
        json_text(item, "startDate") + std::string(kRange) + either(json_text(item, "endDate"), "Actualidad");
    // Pushed directly, as the range sign keeps this text from being empty: "2020" without an end
    // date reads "2020 – Actualidad".
    doc.paragraphs.push_back(muted_run(run(std::move(dates), 18)));
    add(body(json_text(item, "description")));
  } else if (type == "education") {
    bullet(joined({json_text(item, "degree"), json_text(item, "school"), json_text(item, "endDate")}, kDash), false);
  } else if (type == "certifications") {
    bullet(joined({json_text(item, "name"), either(json_text(item, "issuer"), json_text(item, "organization")),
                   json_text(item, "date")},
                  kDash),
           false);
  } else if (type == "languages") {
    std::string text = either(json_text(item, "language"), json_text(item, "name"));
    std::string level = json_text(item, "level");
    // "Inglés" with level "B2" becomes "Inglés (B2)"; without a level the brackets are left out.
    if (!level.empty()) text += " (" + level + ")";
    bullet(text, false);
  } else if (type == "projects") {
    bullet(json_text(item, "name"), true);
    add(body(json_text(item, "description")));
    // The label goes on after the test, for the same reason as the bullet; the url has no label,
    // so add's own test is enough.
    if (auto tech = json_text(item, "technologies"); !tech.empty()) add(detail("Tecnologías: " + tech));
    add(detail(json_text(item, "url")));
  } else {
    // A type without a layout above lands here, so a new section type still shows its titles and
    // descriptions.
    bullet(either(json_text(item, "title"), json_text(item, "name")), false);
    add(body(json_text(item, "description")));
  }
}

}  // namespace

Run muted_run(Run r) {
  // Replaces whatever colour the run had. The digits carry no "#", because the writer copies them
  // into w:color unchanged.
  r.color = "64748B";
  return r;
}

docx::Document cv_docx_document(const SortedJson& content, std::string_view accent_text) {
  const std::string accent = resolve_cv_accent(accent_text, content).hex;
  const SortedJson& personal = cv_personal(content);
  docx::Document doc;
  doc.paragraphs.push_back(run(either(json_text(personal, "fullName"), "Currículum"), 36, true, false, accent));
  if (auto job = json_text(personal, "jobTitle"); !job.empty())
    doc.paragraphs.push_back(muted_run(run(std::move(job), 24, false, true)));
  std::string contact = joined({json_text(personal, "email"), json_text(personal, "phone"),
                                json_text(personal, "location"), json_text(personal, "linkedin"),
                                json_text(personal, "website")},
                               kDot);
  if (!contact.empty()) doc.paragraphs.push_back(muted_run(run(std::move(contact), 18)));

  auto heading = [&](std::string text) { doc.paragraphs.push_back(run(std::move(text), 26, true, false, accent)); };
  for (const SortedJson* section : cv_sections_in_order(content)) {
    std::string type = json_text(*section, "type");
    std::string title = json_text(*section, "title");
    if (type == "summary") {
      std::string text = json_text(*section, "content");
      // Leaving before the heading keeps a title from standing over nothing.
      if (text.empty()) continue;
      heading(either(std::move(title), "Resumen"));
      doc.paragraphs.push_back(body(std::move(text)));
      continue;
    }
    auto items = section->find("items");
    // The end test has to come first, as the other two dereference the iterator. A section without
    // items gets no heading either.
    if (items == section->end() || !items->is_array() || items->empty()) continue;
    // type is copied, not moved, because the code below still compares it.
    heading(either(std::move(title), type));
    if (type == "skills") {
      std::string names;
      // The dot goes in front of a name once another stands before it: "SQL", "" and "C++" give
      // "SQL · C++".
      for (const auto& item : *items)
        if (auto name = json_text(item, "name"); !name.empty()) names += (names.empty() ? "" : std::string(kDot)) + name;
      if (!names.empty()) doc.paragraphs.push_back(body(std::move(names)));
      continue;
    }
    for (const auto& item : *items) item_paragraphs(doc, type, item);
  }
  return doc;
}

Result<void> build_cv_docx(const SortedJson& content, const fs::path& output, std::string_view accent) {
  if (auto made = core::ensure_parent_dir(output); !made) return made;
  auto bytes = docx::package_bytes(cv_docx_document(content, accent));
  if (!bytes) return fail(AppError::msg("Error al empaquetar DOCX: " + bytes.error().text()));

  // Published over the target only once whole: a failed export keeps the
  // earlier file.
  std::error_code ec;
  // A failed lookup also answers false, and the export then goes on to publish_bytes.
  if (fs::is_directory(output, ec))
    return fail(AppError::msg("No se pudo crear DOCX: " + std::make_error_code(std::errc::is_a_directory).message()));
  if (auto placed = core::publish_bytes(*bytes, output, core::OnTaken::Replace); !placed)
    return fail(AppError::msg("No se pudo crear DOCX: " + placed.error().text()));
  return {};
}

}  // namespace lumanto::curriculum
