// OCR of a scanned document: every page rendered by Ghostscript, a text
// layer by Tesseract, the pages joined and put in place of the working copy.
#include <algorithm>

#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "core/uuid.h"
#include "pdf/editor/editor.h"
#include "pdf/editor/sessions.h"
#include "pdf/pdf.h"
#include "pdf/programs.h"
#include "pdf/text/text.h"
#include "pdf/text/unicode.h"

namespace lumanto::pdf::editor {

namespace fs = std::filesystem;

namespace {

// Paths of one OCR run, with their clean-up. The working copy is the session's own file, while the
// others exist just for the run. They start empty and editor_run_ocr fills them in before the
// first copy is made.
struct OcrFiles {
  fs::path working, backup, output, work;
  // Set once run_pages has created the folder itself, so that remove_all never takes a folder the
  // run did not make.
  bool work_made = false;

  // For the success path: by then the output has replaced the working copy, so the backup is no
  // longer needed. Removal errors are ignored, because a leftover file doesn't undo the result.
  void remove_run_files() const {
    std::error_code ignored;
    if (work_made) fs::remove_all(work, ignored);
    fs::remove(output, ignored);
    fs::remove(backup, ignored);
  }
  // Puts the working copy back as it was before the run. The backup goes
  // only once that is done; otherwise it stays and the answer says where.
  core::Result<void> restore() const {
    std::error_code ignored;
    if (work_made) fs::remove_all(work, ignored);
    fs::remove(output, ignored);
    // The backup is copied rather than moved, so that a failed copy still leaves it complete to be
    // named in the message.
    auto copied = core::copy_file_into_place(backup, working);
    if (!copied) return copied;
    fs::remove(backup, ignored);
    return {};
  }
};

// The run's own failure, and the restore's when that failed too.
core::AppError after_restore(const OcrFiles& f, core::AppError error) {
  // The restore happens here as a side effect of building the message, so this must run while
  // ocr_running still keeps edits away from the working copy.
  auto restored = f.restore();
  if (restored) return error;
  std::string text = error.display();
  if (!text.empty() && text.back() != '.') text += '.';
  return core::AppError::msg(text + " No se pudo dejar la copia de trabajo como estaba antes del OCR (" +
                             restored.error().text() + "); la copia previa se conserva en " +
                             core::lossy_path_text(f.backup) + ".");
}

// The page number in "page-N.png".
std::uint64_t page_number(const fs::path& p) {
  // Reads the digits after the last dash: "page-012" gives 12. A name with no dash, or with
  // anything but digits after it, gives 0 and so sorts first.
  std::string stem = p.stem().native();
  auto dash = stem.rfind('-');
  std::uint64_t n = 0;
  if (dash == std::string::npos) return 0;
  for (char c : stem.substr(dash + 1)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// Counts visible characters up to the point where the answer is settled. A working copy that
// doesn't load counts as 0, and so does a page whose extraction throws, so neither stops the OCR
// from being tried.
std::size_t visible_chars(const fs::path& working, bool* loaded) {
  auto doc = load_working_copy(working);
  *loaded = static_cast<bool>(doc);
  if (!doc) return 0;
  std::size_t sum = 0;
  text::FontCache cache;
  // One budget and one font cache serve the whole loop, so the work limit covers the document
  // instead of starting afresh on each page.
  text::WorkBudget budget = text::WorkBudget::document();
  for (const auto& page : list_pdf_pages(*doc)) {
    try {
      sum += text::extract_text_runs(doc->qpdf(), page.object.getObjGen(), &cache, &budget).visible_char_count;
    } catch (const std::exception&) {
    }
    // More than 7 is all the caller asks about. Pages with 3 and 5 characters add up to 8, and the
    // pages after them are not read.
    if (sum > 7) break;
  }
  return sum;
}

// The run itself, from rendering to the checked output; the caller restores
// the working copy on failure.
core::Result<PdfDocument> run_pages(OcrFiles& f, std::uint64_t page_count, const std::string& lang,
                                    const core::ToolContext& ctx) {
  // Both programs are looked up before anything is written, so a missing one is reported without
  // rendering a page first.
  auto gs = resolve_component(Program::Ghostscript);
  if (!gs) return core::fail(gs.error());
  auto tesseract = resolve_component(Program::Tesseract);
  if (!tesseract) return core::fail(tesseract.error());
  if (auto ok = core::ensure_parent_dir(f.output); !ok) return core::fail(ok.error());
  std::error_code ec;
  // create_directory answers false without an error when the folder already exists. That counts as
  // a failure too, since files found there would be taken for this run's pages.
  if (!fs::create_directory(f.work, ec) || ec)
    return core::fail(io_error(ec ? ec : std::make_error_code(std::errc::file_exists)));
  f.work_made = true;

  // At 200 dots per inch a page of 612 by 792 points becomes an image of 1700 by 2200 pixels. The
  // whole document is rendered in this one call, hence the time limit multiplied by four.
  auto code = run_ghostscript(*gs,
                              {"-sDEVICE=png16m", "-r200", gs_output_pattern_arg(f.work, "page", "-%03d.png"),
                               gs_path_arg(f.working)},
                              ctx, external_time_limit_for(f.working) * 4);
  if (!code) {
    // A cancellation keeps its kind so that callers can tell it from a failure; other errors are
    // passed on as plain text.
    if (code.error().kind() == core::AppError::Kind::Cancelled) return core::fail(code.error());
    return core::fail(core::AppError::msg(code.error().text()));
  }
  if (*code != 0) return core::fail(core::AppError::msg("No se pudieron renderizar páginas para OCR"));

  std::vector<fs::path> images;
  for (fs::directory_iterator it(f.work, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".png") images.push_back(it->path());
  }
  if (ec) return core::fail(io_error(ec));
  if (images.empty()) return core::fail(core::AppError::msg("No hay páginas para OCR"));
  // Directory order is unspecified, and sorting by name would fail past 999 pages: the pattern
  // pads to three digits, so "page-1000" would come before "page-101". Comparing numbers keeps the
  // document's order.
  std::sort(images.begin(), images.end(),
            [](const fs::path& a, const fs::path& b) { return page_number(a) < page_number(b); });

  std::vector<fs::path> results;
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Checked before each page, so a cancelled run doesn't start another Tesseract process.
    if (ctx.is_cancelled()) return core::fail(core::AppError::cancelled());
    fs::path base = f.work / ("ocr_" + std::to_string(i));
    ExternalRun run;
    run.program = *tesseract;
    run.args = {images[i].native(), base.native(), "-l", lang, "pdf"};
    // Holds Tesseract's OpenMP code to one thread; pages are recognised one after another.
    run.env["OMP_THREAD_LIMIT"] = "1";
    run.name = "Tesseract";
    run.time_limit = external_time_limit_for(images[i]);
    auto result = run_external(run, ctx);
    if (!result) {
      if (result.error().kind() == core::AppError::Kind::Io)
        return core::fail(core::AppError::msg("Tesseract: " + result.error().text()));
      return core::fail(result.error());
    }
    if (result->exit_code != 0) return core::fail(core::AppError::msg("Tesseract falló al procesar una página"));
    fs::path pdf = base;
    // Tesseract adds ".pdf" to the base name it is given, so "ocr_0" is looked for as "ocr_0.pdf".
    // A page without a result is skipped here and shows up in the page count check below.
    pdf += ".pdf";
    if (fs::is_regular_file(pdf, ec)) results.push_back(pdf);
  }
  if (results.empty()) return core::fail(core::AppError::msg("OCR no generó PDF"));
  if (results.size() == 1) {
    if (auto copied = core::copy_file_into_place(results[0], f.output); !copied)
      return core::fail(core::AppError::io(copied.error().text()));
  } else if (auto merged = merge_pdfs(results, f.output); !merged) {
    return core::fail(merged.error());
  }
  // The images and single-page files go as soon as the output is complete. Clearing the flag tells
  // the later clean-up that there is no folder left to remove.
  fs::remove_all(f.work, ec);
  f.work_made = false;
  auto doc = load_pdf_document(f.output);
  if (!doc) return core::fail(doc.error());
  std::size_t got = list_pdf_pages(*doc).size();
  // A lost or extra page would put the text on the wrong pages of the session, so the result is
  // refused as a whole: 9 pages for a document of 10 leave the working copy to be restored.
  if (got != page_count)
    return core::fail(core::AppError::msg("El OCR devolvió " + std::to_string(got) + " páginas en vez de " +
                                          std::to_string(page_count) + "; no se aplicó."));
  return std::move(*doc);
}

}  // namespace

// The close check reads the sessions' flags alone: it never waits for a
// session's lock, which an edit holds through its whole write.
std::vector<RunningOcr> running_ocr(EditorSessions& sessions) {
  std::vector<RunningOcr> out;
  for (const auto& s : all_editor_sessions(sessions))
    if (s->ocr_running.load()) out.push_back({s->session_id, core::lossy_path_text(s->source_path.filename())});
  return out;
}

// A session counts as unsaved when its version differs from the one last saved, or when typed text
// is pending. With both versions at 3 it is listed only if typed is set.
std::vector<RunningOcr> unsaved_editor_sessions(EditorSessions& sessions) {
  std::vector<RunningOcr> out;
  for (const auto& s : all_editor_sessions(sessions))
    if (!s->ocr_running.load() && (s->version.load() != s->saved_version.load() || s->typed.load()))
      out.push_back({s->session_id, core::lossy_path_text(s->source_path.filename())});
  return out;
}

std::size_t discard_unsaved_editor_sessions(EditorSessions& sessions) {
  // Closing them is the whole of it: nothing stays set, so an install that
  // fails afterwards leaves later edits to be asked about as before.
  auto unsaved = unsaved_editor_sessions(sessions);
  for (const auto& s : unsaved) editor_close(sessions, s.session_id);
  return unsaved.size();
}

// Only raises the flag that the run's context polls, without waiting for the run to stop. The run
// then restores its working copy through its own failure path.
std::size_t cancel_running_ocr(EditorSessions& sessions) {
  std::size_t n = 0;
  for (const auto& s : all_editor_sessions(sessions)) {
    if (!s->ocr_running.load()) continue;
    s->ocr_cancelled.store(true);
    ++n;
  }
  return n;
}

core::Result<Json> editor_run_ocr(EditorSessions& sessions, const std::string& id, std::optional<std::string> lang_arg,
                                  const core::ToolContext& ctx) {
  OcrFiles f;
  auto session = find_editor_session(sessions, id);
  if (!session) return core::fail(refusal(kNoSessionText));
  const fs::path source = session->source_path;
  std::uint64_t page_count = 0;
  float width = 0, height = 0;
  {
    // The busy check and the flag are set under the same lock that editing commands take, so an
    // edit either finishes before this point or is refused. The lock is then released for the long
    // run, with the flag alone guarding the working copy.
    std::lock_guard lock(session->mutex);
    if (session->ocr_running) return core::fail(refusal(kOcrBusyText));
    f.working = session->working_path;
    page_count = session->page_count;
    width = session->page_width_pt;
    height = session->page_height_pt;
    // Edits wait until the run is over, so that none is overwritten by it.
    session->ocr_cancelled = false;
    session->ocr_running = true;
  }
  core::ToolContext run_ctx = ctx;
  // Either side can stop the run: the session's own flag or the caller's check, which may be empty
  // and is tested before it is called.
  run_ctx.cancelled = [session, outer = ctx.cancelled] { return session->ocr_cancelled.load() || (outer && outer()); };
  auto finish_busy = [&] { session->ocr_running = false; };
  bool loaded = false;
  if (visible_chars(f.working, &loaded) > 7) {
    finish_busy();
    return core::fail(refusal(
        "Este PDF ya tiene texto seleccionable: el OCR lo convertiría en imágenes y perderías la edición directa."));
  }
  std::string lang(text::trim_white_space(lang_arg.value_or("")));
  // A missing or blank language falls back to Spanish and English together, in Tesseract's "+"
  // notation.
  if (lang.empty()) lang = "spa+eng";
  // These names stay beside the working copy: "a.pdf" gives "a.pre-ocr.pdf" and "a.ocr.pdf".
  f.backup = fs::path(f.working).replace_extension("pre-ocr.pdf");
  f.output = fs::path(f.working).replace_extension("ocr.pdf");
  fs::path parent = f.output.parent_path().empty() ? fs::path(".") : f.output.parent_path();
  f.work = parent / (".lm-ocr-" + core::uuid_v4());
  if (auto copied = core::copy_file_into_place(f.working, f.backup); !copied) {
    finish_busy();
    return core::fail(scratch_write_failure(copied.error().text(), f.working));
  }
  auto doc = run_pages(f, page_count, lang, run_ctx);
  if (!doc) {
    // The restore comes before finish_busy; the other way round, an edit could slip in and be
    // overwritten by the backup.
    auto error = after_restore(f, doc.error());
    finish_busy();
    return core::fail(std::move(error));
  }
  if (auto copied = core::copy_file_into_place(f.output, f.working); !copied) {
    auto error = after_restore(f, write_failure(copied.error().text(), f.working.parent_path(), f.output));
    finish_busy();
    return core::fail(std::move(error));
  }
  f.remove_run_files();
  // The document of the new working copy, read from it and not from the
  // output that is gone.
  auto fresh = load_working_copy(f.working);
  PdfDocument next = fresh ? std::move(*fresh) : std::move(*doc);
  if (!find_editor_session(sessions, id)) return core::fail(refusal(kNoSessionText));
  {
    std::lock_guard lock(session->mutex);
    session->document = std::move(next);
    session->page_count = page_count;
    // The recorded operations and page frames describe the document that was replaced, so they are
    // dropped and the frames are measured again. Raising the version marks the OCR result as
    // unsaved.
    session->operations.clear();
    auto pages = list_pdf_pages(session->document);
    session->frames.clear();
    for (const auto& p : pages) session->frames.push_back(page_frame(session->document.qpdf(), p.object));
    session->version.fetch_add(1);
    session->ocr_running = false;
  }
  return session_reply(id, source, page_count, width, height);
}

}  // namespace lumanto::pdf::editor
