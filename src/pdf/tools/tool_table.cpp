/*
 * Maps each slug to the function that does its work and puts the same frame around every run:
 * settle and check the paths, count the pages of the inputs, run the tool, then check and publish
 * the result. A tool sees only a Call, whose output is a scratch file when the slug's page rule
 * asks for a check, and that file replaces the real output only after passing. A failed run also
 * removes the empty folders it made for the output.
 */
#include "pdf/tools/tool_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "core/temp_journal.h"
#include "core/text.h"
#include "pdf/document.h"
#include "pdf/ghostscript.h"
#include "pdf/office.h"
#include "pdf/page_copy.h"
#include "pdf/page_ops.h"
#include "pdf/page_selection.h"
#include "pdf/tools/ai/ai_pdf.h"
#include "pdf/tools/annotate/sign.h"
#include "pdf/tools/annotate/watermark.h"
#include "pdf/tools/compare.h"
#include "pdf/tools/images/images_pdf.h"
#include "pdf/tools/merge.h"
#include "pdf/tools/page_numbers.h"
#include "pdf/tools/pdf_to_office.h"
#include "pdf/tools/pdf_password.h"
#include "pdf/tools/protect.h"
#include "pdf/text/pdf_file.h"
#include "pdf/tools/spreadsheet/pdf_to_excel.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;

namespace {
using Outputs = core::Result<std::vector<std::string>>;

// Holds references only, so a tool must not keep it past its own call: the runner builds it as a
// temporary over its own locals. The output may be a scratch path instead of the one the request
// named.
struct Call {
  const std::vector<fs::path>& inputs;
  const fs::path& output;
  const PdfToolOptions& options;
  const std::string& pages;  // trimmed, "all" when blank
  const ToolContext& ctx;
};

// Turns a plain success into a one-path answer. In a checked run that path is the scratch file,
// and the runner later puts the real output path in its place.
Outputs single(const fs::path& output, core::Result<void> done) {
  if (!done) return core::fail(done.error());
  return std::vector<std::string>{core::lossy_path_text(output)};
}

// For tools that answer the file they wrote, which may differ from the output path.
template <class Fn>
Outputs written_by_first(const Call& c, Fn fn) {
  auto input = first_input_path(c.inputs);
  if (!input) return core::fail(input.error());
  auto written = fn(*input);
  if (!written) return core::fail(written.error());
  return std::vector<std::string>{core::lossy_path_text(*written)};
}

// Runs fn on the first input and answers c.output, so fn must have written its result there.
// Further inputs are ignored without an error.
template <class Fn>
Outputs with_first(const Call& c, Fn fn) {
  auto input = first_input_path(c.inputs);
  if (!input) return core::fail(input.error());
  return single(c.output, fn(*input));
}

// Writes one PDF per page and answers the paths in page order. The output counts as the folder
// itself when it is an existing folder or has no extension; otherwise a folder named after the
// input is used next to it. With input informe.pdf and output /x/out.pdf, page 1 becomes
// /x/informe_split/informe-p001.pdf.
Outputs split_pdf(const Call& c) {
  auto input = first_input_path(c.inputs);
  if (!input) return core::fail(input.error());
  std::string stem = input->stem().native();
  // A stem that does not survive the conversion to text unchanged is not used in names; the folder
  // is then pdf_split and the files start with "page".
  bool stem_ok = !stem.empty() && core::lossy_path_text(stem) == stem;
  std::error_code ec;
  fs::path folder;
  // A folder the tool names itself is held as no link, so its pages land in it.
  const bool named_by_user = fs::is_directory(c.output, ec) || !c.output.has_extension();
  const fs::path parent = c.output.parent_path().empty() ? fs::path(".") : c.output.parent_path();
  const std::string derived = (stem_ok ? stem : std::string("pdf")) + "_split";
  folder = named_by_user ? c.output : parent / derived;
  auto doc = load_pdf_document(*input);
  if (!doc) return core::fail(doc.error());
  auto pages = list_pdf_pages(*doc);
  if (pages.empty()) return core::fail(core::AppError::pdf("El PDF no tiene páginas"));
  // Made here, so it goes again when the split fails.
  auto made = core::missing_folders(folder);
  // The missing folders had to be listed before this call, or the new ones would look like old
  // ones and stay after a failure. For a derived name only the parent is made here, and open_named
  // receives the parent and the name apart. A success clears ec, so nothing left by is_directory
  // above counts as an error.
  fs::create_directories(named_by_user ? folder : parent, ec);
  if (ec) return core::fail(core::AppError::io(ec));
  auto held = named_by_user ? core::OutputFolder::open(folder) : core::OutputFolder::open_named(parent, derived);
  if (!held) {
    core::remove_empty_folders(made);
    return core::fail(held.error());
  }
  std::vector<std::string> names;
  std::vector<fs::path> files;
  // Three digits keep the names in page order when sorted as text up to page 999; page 1000
  // becomes p1000, which sorts before p999.
  for (const auto& page : pages) {
    names.push_back(fmt::format("{}-p{:03}.pdf", stem_ok ? stem : std::string("page"), page.number));
    files.push_back(folder / names.back());
  }
  // Pages are written through the held folder with bare names; the full paths in files serve only
  // for the answer, so both lists must keep the same order.
  if (auto ok = write_single_pages(pages, *held, names); !ok) {
    core::remove_empty_folders(made);
    return core::fail(ok.error());
  }
  return core::paths_to_strings(files);
}

// Deletes by copying the other pages into a new file: with 6 pages and the selection 2-4,6, pages
// 1 and 5 are kept.
Outputs delete_pages(const Call& c) {
  auto input = first_input_path(c.inputs);
  if (!input) return core::fail(input.error());
  // The runner turns a blank selection into "all", so this also catches a request that named no
  // pages at all.
  if (core::iequals_ascii(c.pages, "all"))
    return core::fail(
        core::AppError::validation("Indica qué páginas eliminar (ej. 2 o 2-4,6). No uses «all»."));
  auto doc = load_pdf_document(*input);
  if (!doc) return core::fail(doc.error());
  std::size_t count = list_pdf_pages(*doc).size();
  auto selected = parse_page_selection(c.pages, count);
  if (!selected) return core::fail(selected.error());
  // The set makes a page that is named twice count once.
  auto keep = pages_to_keep(count, std::set<std::uint64_t>(selected->begin(), selected->end()));
  if (keep.empty()) return core::fail(core::AppError::validation("No puedes eliminar todas las páginas"));
  return single(c.output, extract_pages_to_pdf(*doc, keep, c.output));
}

using Tool = std::function<Outputs(const Call&)>;

// What a tool must keep of its inputs' pages. Every tool that reads a PDF
// refuses one without pages; the tools that write one PDF from another write
// it beside the output first, and only a result that every reader counts
// alike, with no fewer pages than its inputs show, takes the output's place.
enum class PageRule {
  // Also the rule of every slug that is not in the rule table: its inputs are not counted and its
  // output is not checked.
  ReadsNoPdf,
  InputOnly,  // other outputs, or fewer pages by design (split, delete)
  Kept,       // the pages of the first input
  Merged,     // the pages of every input
  // The selection decides how many pages come out, so the result is not compared with the input's
  // count.
  Chosen,     // the pages the selection names (reorder)
};

// Leaving a slug out suits edit-pdf, which only answers an error, and the tools that make a PDF
// from other files. A new tool that rewrites a PDF needs an entry here, or it writes straight to
// the output with no page check.
PageRule page_rule(const std::string& slug) {
  static const std::map<std::string, PageRule, std::less<>> rules = {
      {"crop-pdf", PageRule::Kept},          {"rotate-pdf", PageRule::Kept},
      {"repair-pdf", PageRule::Kept},        {"unlock-pdf", PageRule::Kept},
      {"protect-pdf", PageRule::Kept},       {"pdf-to-pdfa", PageRule::Kept},
      {"compress-pdf", PageRule::Kept},      {"sign-pdf", PageRule::Kept},
      {"watermark-pdf", PageRule::Kept},     {"page-numbers-pdf", PageRule::Kept},
      {"merge-pdf", PageRule::Merged},       {"reorder-pages-pdf", PageRule::Chosen},
      {"split-pdf", PageRule::InputOnly},    {"delete-pages-pdf", PageRule::InputOnly},
      {"pdf-to-jpg", PageRule::InputOnly},   {"compare-pdf", PageRule::InputOnly},
      {"pdf-to-excel", PageRule::InputOnly}, {"pdf-to-word", PageRule::InputOnly},
      {"pdf-to-powerpoint", PageRule::InputOnly}, {"summarize-pdf", PageRule::InputOnly},
      {"translate-pdf", PageRule::InputOnly},
  };
  auto it = rules.find(slug);
  return it == rules.end() ? PageRule::ReadsNoPdf : it->second;
}

// The pages a reader shows in one input; nothing when the library can't
// read it (the tool then meets it in its own way).
std::optional<std::size_t> shown_pages(const fs::path& input, const std::string& password) {
  // The password is tried only when this first load fails, so a file that loads without one is
  // counted whatever password came along.
  if (auto doc = load_pdf_document(input)) return list_pdf_pages(*doc).size();
  if (password.empty()) return std::nullopt;
  // As given, else as AES-256 prepares it (how protect wrote it).
  for (const std::string& attempt : {password, r6_password(password)}) {
    // Each attempt gets a fresh document, so a failed open leaves no state behind for the next
    // one.
    PdfDocument doc;
    try {
      text::open_pdf_file(doc.qpdf(), input, core::lossy_path_text(input).c_str(), attempt.c_str());
    } catch (const std::exception&) {
      // Any failure to open moves on to the next attempt, not just a refused password. When both
      // attempts fail, the count stays unknown.
      continue;
    }
    return list_pdf_pages(doc).size();
  }
  return std::nullopt;
}

// The pages the inputs show together, when every one could be counted.
core::Result<std::optional<std::size_t>> input_pages(const std::vector<fs::path>& inputs, bool every_input,
                                                     const std::string& password) {
  std::size_t total = 0;
  bool known = true;
  // Tools that work on the first input have only that one counted. The min keeps an empty list
  // from being indexed; the total is then a known 0, and first_input_path later refuses the empty
  // list.
  const std::size_t read = every_input ? inputs.size() : std::min<std::size_t>(inputs.size(), 1);
  for (std::size_t i = 0; i < read; ++i) {
    auto pages = shown_pages(inputs[i], password);
    if (!pages) {
      // The loop goes on although the total is lost, because a later input without pages must
      // still stop the run.
      known = false;
      continue;
    }
    if (*pages == 0) return core::fail(core::AppError::pdf("El PDF no tiene páginas"));
    total += *pages;
  }
  // One uncounted input makes the whole total unknown. Answering the partial sum, say 3 when a
  // second file could not be read, would let a merged file of 3 pages pass as complete.
  if (!known) return std::optional<std::size_t>();
  return std::optional<std::size_t>(total);
}

// The written file is the result only when readers count its pages alike and
// it keeps what its rule asks.
core::Result<void> check_result(const fs::path& written, PageRule rule, std::optional<std::size_t> expected,
                                const std::string& password) {
  auto pages = written_page_count(written, password);
  if (!pages) return core::fail(core::AppError::pdf(pages.error().text() + ": no se ha guardado."));
  if (*pages == 0) return core::fail(core::AppError::pdf("El resultado no tiene páginas: no se ha guardado."));
  // Only a loss of pages is refused: with 10 expected, 9 fail and 11 pass. When the expected count
  // is unknown, the two checks above are all that applies.
  if (rule != PageRule::Chosen && expected && *pages < *expected)
    return core::fail(core::AppError::pdf(
        fmt::format("El resultado tiene {} páginas y el PDF {}: no se ha guardado.", *pages, *expected)));
  return {};
}

// Built on the first call and constant afterwards, so references and iterators into it stay valid.
// Defaults for missing options are settled in the entries themselves, apart from the page
// selection, which the runner settles.
const std::map<std::string, Tool>& tools() {
  static const std::map<std::string, Tool> table = [] {
    std::map<std::string, Tool> t;
    t["crop-pdf"] = [](const Call& c) {
      // The default applies only when the request has no margin; a given 0 is passed on as 0.
      return with_first(c, [&](const fs::path& in) { return crop_pdf(in, c.options.margin_pt.value_or(24.0), c.output); });
    };
    // Listed so that the slug is known: a run answers this hint about the editor instead of the
    // error for an unknown tool.
    t["edit-pdf"] = [](const Call&) -> Outputs {
      return core::fail(core::AppError::validation(
          "Usa el editor visual de PDF (pantalla Editar PDF) en lugar del flujo genérico."));
    };
    t["merge-pdf"] = [](const Call& c) { return single(c.output, merge_pdfs(c.inputs, c.output)); };
    t["split-pdf"] = split_pdf;
    t["rotate-pdf"] = [](const Call& c) {
      return with_first(c, [&](const fs::path& in) {
        return rotate_pdf(in, c.options.degrees.value_or(90), c.pages, c.output);
      });
    };
    t["repair-pdf"] = [](const Call& c) {
      return with_first(c, [&](const fs::path& in) { return repair_pdf(in, c.output); });
    };
    t["jpg-to-pdf"] = [](const Call& c) { return single(c.output, images_to_pdf(c.inputs, c.output)); };
    // The tool answers a list of images, so their paths are returned and c.output is not.
    t["pdf-to-jpg"] = [](const Call& c) -> Outputs {
      auto input = first_input_path(c.inputs);
      if (!input) return core::fail(input.error());
      auto images = pdf_to_jpg(*input, c.output, c.ctx);
      if (!images) return core::fail(images.error());
      return core::paths_to_strings(*images);
    };
    t["unlock-pdf"] = [](const Call& c) {
      return with_first(c, [&](const fs::path& in) { return unlock_pdf(in, c.options.password, c.output, c.ctx); });
    };
    t["protect-pdf"] = [](const Call& c) {
      return with_first(c, [&](const fs::path& in) { return protect_pdf(in, c.options.password, c.output); });
    };
    t["pdf-to-pdfa"] = [](const Call& c) {
      return with_first(c, [&](const fs::path& in) { return convert_to_pdfa(in, c.output, c.ctx); });
    };
    t["compress-pdf"] = [](const Call& c) {
      return with_first(c, [&](const fs::path& in) { return compress_pdf(in, c.output, c.ctx); });
    };
    // The four slugs share one converter, which is not told the slug and has only the paths and
    // the context to go by.
    for (const char* slug : {"word-to-pdf", "html-to-pdf", "excel-to-pdf", "powerpoint-to-pdf"})
      t[slug] = [](const Call& c) {
        return with_first(c, [&](const fs::path& in) { return convert_office_to_pdf(in, c.output, c.ctx); });
      };
    t["delete-pages-pdf"] = delete_pages;
    // A blank selection reaches the reorder as "all".
    t["reorder-pages-pdf"] = [](const Call& c) {
      return with_first(c, [&](const fs::path& in) { return reorder_pdf_pages(in, c.pages, c.output); });
    };
    t["sign-pdf"] = [](const Call& c) {
      return with_first(c, [&](const fs::path& in) { return sign_pdf(in, c.options.text, c.output); });
    };
    t["watermark-pdf"] = [](const Call& c) {
      return with_first(c, [&](const fs::path& in) { return watermark_pdf(in, c.options.text, c.output); });
    };
    t["page-numbers-pdf"] = [](const Call& c) {
      return with_first(c, [&](const fs::path& in) { return number_pdf_pages(in, c.output); });
    };
    t["compare-pdf"] = [](const Call& c) -> Outputs {
      // Inputs after the second are not compared, although the runner counts the pages of every
      // one and stops at a file without any.
      if (c.inputs.size() < 2) return core::fail(core::AppError::validation("Selecciona 2 PDF para comparar"));
      auto report = compare_pdfs(c.inputs[0], c.inputs[1], c.output, c.ctx);
      if (!report) return core::fail(report.error());
      return std::vector<std::string>{core::lossy_path_text(*report)};
    };
    t["pdf-to-excel"] = [](const Call& c) {
      return with_first(c, [&](const fs::path& in) { return pdf_to_excel(in, c.output, c.ctx); });
    };
    t["pdf-to-word"] = [](const Call& c) {
      return with_first(c, [&](const fs::path& in) { return convert_pdf_to_office(in, c.output, "docx", c.ctx); });
    };
    t["pdf-to-powerpoint"] = [](const Call& c) {
      return with_first(c, [&](const fs::path& in) { return convert_pdf_to_office(in, c.output, "pptx", c.ctx); });
    };
    // The path the tool answers reaches the caller because this slug is InputOnly. Under a checked
    // rule the runner would replace it with the output path.
    t["summarize-pdf"] = [](const Call& c) {
      return written_by_first(c, [&](const fs::path& in) { return summarize_pdf(in, c.output, c.ctx); });
    };
    t["translate-pdf"] = [](const Call& c) {
      return written_by_first(c,
                              [&](const fs::path& in) {
                                return translate_pdf(in, c.output, c.options.target_lang, c.ctx);
                              });
    };
    return t;
  }();
  return table;
}
}  // namespace

// Applies the runner's own check to a file written elsewhere. Only the Chosen rule changes the
// outcome: any other slug, even an unknown one, is held to the shown count, and an empty count
// skips that comparison.
core::Result<void> check_tool_result(const std::string& slug, const fs::path& written, std::optional<std::size_t> shown,
                                     const std::string& password) {
  return check_result(written, page_rule(slug), shown, password);
}

core::Result<fs::path> first_input_path(const std::vector<fs::path>& inputs) {
  if (inputs.empty()) return core::fail(core::AppError::validation("Selecciona al menos un archivo"));
  return inputs.front();
}

// The list follows the map, so it is sorted by slug, and it includes edit-pdf although that entry
// only answers an error.
const std::vector<std::string>& pdf_tool_slugs() {
  static const std::vector<std::string> slugs = [] {
    std::vector<std::string> out;
    for (const auto& [slug, tool] : tools()) out.push_back(slug);
    return out;
  }();
  return slugs;
}

// The order matters. Slug, paths and input pages are checked before any folder or scratch file is
// made, so those refusals need no cleanup. From the staging on, failures are carried in a value
// instead of returned at once, so that the cleanup at the end is reached.
Outputs run_pdf_tool_task(const std::string& slug, const std::vector<fs::path>& raw_inputs, const fs::path& raw_output,
                          const PdfToolOptions& options, const ToolContext& ctx) {
  std::string pages(trim_space(options.pages));
  if (pages.empty()) pages = "all";
  std::vector<fs::path> inputs;
  // Normalised before the checks, so that the path checked is the very path the tool gets.
  for (const auto& p : raw_inputs) inputs.push_back(core::normalize_path(p.native()));
  fs::path output = core::normalize_path(raw_output.native());
  auto it = tools().find(slug);
  if (it == tools().end()) return core::fail(core::AppError::validation("Herramienta desconocida: " + slug));
  for (const auto& p : inputs)
    if (auto ok = core::require_absolute_path(p.native()); !ok) return core::fail(ok.error());
  if (auto ok = core::require_absolute_path(output.native()); !ok) return core::fail(ok.error());
  // The root names no file to write; the rename into it would fail with the
  // system's "Device or resource busy".
  if (output.filename().empty() || output == output.root_path())
    return core::fail(core::AppError::validation("La salida no puede ser la carpeta raíz: elige un archivo de salida."));
  const PageRule rule = page_rule(slug);
  std::optional<std::size_t> shown;
  if (rule != PageRule::ReadsNoPdf) {
    // compare-pdf is InputOnly but reads more than one file, so it is named here to have every
    // input counted. Only unlock-pdf passes its password on; for other slugs an input that does
    // not load without one stays uncounted and is left to the tool.
    auto counted = input_pages(inputs, rule == PageRule::Merged || slug == "compare-pdf",
                               slug == "unlock-pdf" ? std::string(trim_space(options.password)) : "");
    if (!counted) return core::fail(counted.error());
    shown = *counted;
  }
  const bool checked = rule == PageRule::Kept || rule == PageRule::Merged || rule == PageRule::Chosen;
  // The folders a failed run made for its output go with it.
  auto made = core::missing_folders(output);
  // Tools without a page check write straight to the output; for the others this becomes the
  // scratch path below.
  fs::path target = output;
  if (checked) {
    // The output's folder is made before the tool runs, so a place that can't be created fails
    // before any work is spent. It comes after the missing folders were listed, which lets the
    // cleanup tell new folders from old ones.
    auto staged = [&]() -> core::Result<fs::path> {
      if (auto ok = core::ensure_parent_dir(output); !ok) return core::fail(ok.error());
      return core::scratch_file();
    }();
    if (!staged) {
      core::remove_empty_folders(made);
      return core::fail(staged.error());
    }
    target = *staged;
  }
  // Catching inside the lambda turns an exception into an ordinary error value, so a tool that
  // throws goes through the same cleanup as one that returns a failure.
  auto outputs = [&]() -> Outputs {
    try {
      return it->second(Call{inputs, target, options, pages, ctx});
    } catch (const std::exception& e) {
      // qpdf reads objects lazily: a damaged object may only show up here.
      return core::fail(core::AppError::pdf("No se pudo procesar el PDF: " + unreadable_pdf_reason(e, slug)));
    }
  }();
  if (checked) {
    if (outputs) {
      // Checked with the password as protect wrote it.
      const std::string password = slug == "protect-pdf" ? r6_password(trim_space(options.password)) : "";
      // Check first, move second, and only then answer the real path in place of the scratch path
      // the tool gave. A failure at either step replaces the tool's success, and whatever stood at
      // the output before a failed check is left as it was.
      if (auto ok = check_result(target, rule, shown, password); !ok)
        outputs = core::fail(ok.error());
      else if (auto moved = core::replace_file(target, output); !moved)
        outputs = core::fail(moved.error());
      else
        outputs = std::vector<std::string>{core::lossy_path_text(output)};
    }
    // Tested afresh instead of with an else, because the block above can turn a success into a
    // failure. The error may speak of the scratch file, so naming_output is given both paths.
    if (!outputs) {
      core::discard_temp(target);
      outputs = core::fail(naming_output(std::move(outputs).error(), target, output));
    }
  }
  // Runs for unchecked tools too, and after the scratch file is discarded. Folders that existed
  // before the run are not in the list and stay.
  if (!outputs) core::remove_empty_folders(made);
  return outputs;
}

// Turns the request's texts into paths and leaves all checking to the overload above.
Outputs run_pdf_tool_task(const RunPdfToolRequest& request, const ToolContext& ctx) {
  std::vector<fs::path> inputs(request.input_paths.begin(), request.input_paths.end());
  return run_pdf_tool_task(request.slug, inputs, fs::path(request.output_path), request.options, ctx);
}

}  // namespace lumanto::pdf
