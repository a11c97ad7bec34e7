// Page text: scan detection, the plain text of a page and the text objects
// the editor shows over a page.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/path_rules.h"
#include "core/text.h"
#include "pdf/editor/content.h"
#include "pdf/editor/editor.h"
#include "pdf/editor/page_text.h"
#include "pdf/editor/sessions.h"
#include "pdf/pdf.h"
#include "pdf/programs.h"
#include "pdf/text/text.h"
#include "pdf/text/unicode.h"

namespace lumanto::pdf::editor {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSafetyTarget = "lumanto_desktop_lib::pdf::safety";
// The cap counts objects already listed, so runs that are skipped as invisible, blank or without a
// finite box don't use it up.
constexpr std::size_t kMaxRunObjects = 600;
constexpr std::size_t kMaxLineObjects = 80;
constexpr const char* kDirectNote = "Edición directa: cambia el texto dentro del contenido original.";
constexpr const char* kVisualRunNote = "Su fuente no permite reescribir estos caracteres; usa reemplazo visual.";
constexpr const char* kLineNote = "Este PDF no expone el bloque de forma editable. Usa reemplazo visual.";

void log_extraction_failure(const std::string& why) {
  log::warn(kSafetyTarget, "text extraction failed; continuing without text", {{"error", why}});
}

// The page's text, or empty text (logged) when it can't be read.
std::string plain_text_of(PdfDocument& doc, const std::vector<PdfPage>& pages, std::uint64_t index) {
  if (index >= pages.size()) return {};
  try {
    return text::page_plain_text(doc.qpdf(), pages[index].object);
  } catch (const std::exception& e) {
    log_extraction_failure(e.what());
    return {};
  }
}

// A copy of what a request needs from its session, taken under the session's lock so that the
// slower text work runs without it. The reader is shared, not copied, and has a mutex of its own.
struct SessionView {
  fs::path working;
  std::uint64_t page_count = 0;
  PageFrame frame;
  std::uint64_t version = 0;
  std::shared_ptr<WorkingCopyReader> reader;
};

core::Result<SessionView> view_of(EditorSessions& sessions, const std::string& id, std::uint64_t page_index) {
  auto s = find_editor_session(sessions, id);
  if (!s) return core::fail(refusal(kNoSessionText));
  std::lock_guard lock(s->mutex);
  if (page_index >= s->page_count) return core::fail(refusal(kPageOutOfRangeText));
  SessionView v{s->working_path, s->page_count, {}, s->version, s->reader};
  // A page past the end of the frames keeps the default frame, 595 by 842 points and unrotated.
  if (page_index < s->frames.size()) v.frame = s->frames[page_index];
  return v;
}

// The reader of the view's version, loaded again when the file changed; the
// caller holds the reader's lock.
WorkingCopyReader& current_reader(const SessionView& v) {
  WorkingCopyReader& r = *v.reader;
  // An empty document also forces a load, so a working copy that couldn't be read is tried again
  // on the next call even when the version is the same.
  if (r.version != v.version || !r.document) {
    // The old document and its page list go together, before the load. If the load fails, callers
    // find no document instead of the text of an older version.
    r.document.reset();
    r.pages.clear();
    auto doc = load_working_copy(v.working);
    if (doc) {
      r.document.emplace(std::move(*doc));
      r.pages = list_pdf_pages(*r.document);
    } else {
      log_extraction_failure(doc.error().display());
    }
    // Set after a failed load too; the test for an empty document above is what brings the retry.
    r.version = v.version;
  }
  return r;
}

Json rgb_json(const std::array<float, 3>& rgb) {
  Json a = Json::array();
  // JSON has no NaN or infinity, so a component that isn't finite is sent as null.
  for (float c : rgb) a.push_back(std::isfinite(c) ? Json(c) : Json(nullptr));
  return a;
}

Json object_json(const std::string& id, std::uint64_t page, const std::string& text, std::array<float, 4> box,
                 float font_size, const std::string& font, const std::array<float, 3>& rgb, bool direct,
                 const char* note) {
  Json j = Json::object();
  j["id"] = id;
  j["page_index"] = page;
  j["text"] = text;
  j["x"] = box[0];
  j["y"] = box[1];
  j["width"] = box[2];
  j["height"] = box[3];
  j["font_size"] = font_size;
  j["font_name"] = font;
  j["color_rgb"] = rgb_json(rgb);
  // These are the two mode names parse_text_edit accepts when an edit comes back.
  j["mode"] = direct ? "direct" : "visual_replace";
  j["notes"] = note;
  return j;
}

Json run_objects(const std::vector<text::TextRun>& runs, std::uint64_t page, const PageFrame& frame,
                 std::size_t leading) {
  const float pw = frame.frame_width(), ph = frame.frame_height();
  Json out = Json::array();
  for (const auto& run : runs) {
    // A page whose only text is invisible gives an empty list here, which sends
    // editor_text_objects to the estimated lines of line_objects.
    if (!run.visible || text::trim_white_space(run.text).empty()) continue;
    auto box = frame.box_to_frame(run.x, run.y, run.width, run.height);
    float x = std::clamp(box[0], 0.0f, pw), y = std::clamp(box[1], 0.0f, ph);
    // Boxes are at least 6 points wide and high. The inner max keeps the upper bound from falling
    // below the lower one, which std::clamp requires: at x = 592 on a page 595 wide, 3 points are
    // left, the bound becomes 6 and the box ends 3 points past the edge.
    float w = std::clamp(box[2], 6.0f, std::max(pw - x, 6.0f));
    float h = std::clamp(box[3], 6.0f, std::max(ph - y, 6.0f));
    // std::clamp hands a NaN back unchanged, since its comparisons are false, so the clamps above
    // don't replace this test.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) continue;
    // The id is mode, page, stream and operation. Streams are counted after the leading ones: with
    // one leading stream, operation 12 of stream 3 on page 0 is "direct:0:2:12". The min stops the
    // unsigned subtraction from wrapping when the run is in a leading stream.
    std::string id = std::string(run.rewritable ? "direct:" : "visual:") + std::to_string(page) + ":" +
                     std::to_string(run.stream_index - std::min(run.stream_index, leading)) + ":" + std::to_string(run.op_index);
    out.push_back(object_json(id, page, run.text, {x, y, w, h}, run.font_size, run.font_name, run.color_rgb,
                              run.rewritable, run.rewritable ? kDirectNote : kVisualRunNote));
    if (out.size() == kMaxRunObjects) break;
  }
  return out;
}

// Places plain lines by estimate, since no positions are known: one line height for the page, a
// left margin of 72 points and a width guessed from the character count. The ids carry only page
// and line, not a stream and operation.
Json line_objects(const std::string& text, std::uint64_t page, const PageFrame& frame) {
  const float pw = frame.frame_width(), ph = frame.frame_height();
  auto lines = split_text_lines(text);
  float n = static_cast<float>(std::max<std::size_t>(lines.size(), 1));
  // With 40 lines on a page 842 high, lh is 842 / 41, about 20.5, the font size about 15.4, and
  // the first line's y about 811.
  float lh = std::clamp(ph / (n + 1.0f), 12.0f, 28.0f);
  float size = std::clamp(0.75f * lh, 9.0f, 18.0f);
  Json out = Json::array();
  for (std::size_t k = 0; k < lines.size() && k < kMaxLineObjects; ++k) {
    float c = static_cast<float>(core::decode_utf8_lossy(lines[k]).size());
    // Lines that would fall below 36 points all stay at 36, so on a crowded page the last ones
    // share a position.
    float y = std::max(ph - (static_cast<float>(k) + 1.5f) * lh, 36.0f);
    // Half a line height per character: 10 characters at a line height of 20 give 100 points. The
    // outer max keeps 40 points even on a page too narrow for the margins.
    float w = std::max(std::min(c * lh * 0.5f, pw - 72.0f), 40.0f);
    out.push_back(object_json("visual:" + std::to_string(page) + ":" + std::to_string(k), page, lines[k],
                              {72.0f, y, w, lh}, size, "Helvetica", {0, 0, 0}, false, kLineNote));
  }
  return out;
}

}  // namespace

std::vector<std::string> split_text_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The <= lets a text that ends in a newline go round once more with an empty rest, which is
  // dropped before the loop breaks. An empty text takes the same path and gives no lines.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    auto trimmed = text::trim_white_space(line);
    if (!trimmed.empty()) out.emplace_back(trimmed);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

core::Result<std::string> page_plain_text(const fs::path& working, std::uint64_t page_index, std::uint64_t) {
  std::error_code ec;
  // A missing file is an error for the caller, while a file that exists but can't be loaded gives
  // empty text and a log entry. When the path is there but isn't a regular file, ec is clear and
  // the "no such file" code stands in.
  if (!fs::is_regular_file(working, ec))
    return core::fail(io_error(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)));
  auto doc = load_working_copy(working);
  if (!doc) {
    log_extraction_failure(doc.error().display());
    return std::string();
  }
  auto pages = list_pdf_pages(*doc);
  return plain_text_of(*doc, pages, page_index);
}

core::Result<Json> editor_page_scan_info(EditorSessions& sessions, const std::string& id, std::uint64_t page_index) {
  auto view = view_of(sessions, id, page_index);
  if (!view) return core::fail(view.error());
  std::size_t count = 0;
  {
    std::lock_guard lock(view->reader->mutex);
    WorkingCopyReader& r = current_reader(*view);
    if (r.document && page_index < r.pages.size()) {
      try {
        count = text::extract_text_runs(r.document->qpdf(), r.pages[page_index].object.getObjGen()).visible_char_count;
      } catch (const std::exception&) {
        count = 0;
      }
      // Text drawn invisibly (an OCR layer) or through forms: the plain text.
      if (count == 0) count = text::count_non_white_space(plain_text_of(*r.document, r.pages, page_index));
    }
  }
  bool available = resolve_component(Program::Tesseract) && resolve_component(Program::Ghostscript);
  Json j = Json::object();
  j["page_index"] = page_index;
  // Fewer than 8 characters counts as a scan. A working copy that couldn't be loaded leaves the
  // count at 0 and is reported the same way.
  j["looks_scanned"] = count < 8;
  j["selectable_chars"] = count;
  j["tesseract_available"] = available;
  return j;
}

core::Result<Json> editor_text_objects(EditorSessions& sessions, const std::string& id, std::uint64_t page_index) {
  auto view = view_of(sessions, id, page_index);
  if (!view) return core::fail(view.error());
  // Stays empty when the reader has no document or lacks the page, which is different from a page
  // with an empty list of objects.
  std::optional<Json> objects;
  {
    std::lock_guard lock(view->reader->mutex);
    WorkingCopyReader& r = current_reader(*view);
    if (r.document && page_index < r.pages.size()) {
      text::PageTextRuns runs;
      try {
        runs = text::extract_text_runs(r.document->qpdf(), r.pages[page_index].object.getObjGen());
      } catch (const std::exception&) {
        runs = {};
      }
      std::size_t leading = leading_save_streams(text::page_content_streams(r.pages[page_index].object));
      objects = run_objects(runs.runs, page_index, view->frame, leading);
      if (objects->empty()) objects = line_objects(plain_text_of(*r.document, r.pages, page_index), page_index, view->frame);
    }
  }
  if (objects) {
    // The ids answered name the operations of this version.
    if (auto s = find_editor_session(sessions, id)) {
      std::lock_guard lock(s->mutex);
      // The version of the view, not the session's current one: if an edit came in meanwhile, the
      // ids still belong to the older content.
      s->listed_at[page_index] = view->version;
    }
    return std::move(*objects);
  }
  // Reached when the reader couldn't serve the page: the file is loaded afresh, the objects are
  // estimated lines, and no listed version is recorded.
  auto text = page_plain_text(view->working, page_index, view->page_count);
  if (!text) return core::fail(text.error());
  return line_objects(*text, page_index, view->frame);
}

}  // namespace lumanto::pdf::editor
