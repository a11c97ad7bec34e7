// Editing sessions: the working copy, the session map, open, save and close.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include "core/atomic_file.h"
#include "core/folders.h"
#include "core/path_rules.h"
#include "core/uuid.h"
#include "pdf/editor/content.h"
#include "pdf/editor/editor.h"
#include "pdf/editor/sessions.h"
#include "pdf/pdf.h"
#include "pdf/text/pdf_file.h"
#include "pdf/text/text.h"

namespace lumanto::pdf::editor {

namespace fs = std::filesystem;

std::array<float, 6> PageFrame::frame_to_user() const {
  switch (rotation) {
    case 90: return {0, 1, -1, 0, width + x0, y0};
    case 180: return {-1, 0, 0, -1, width + x0, height + y0};
    case 270: return {0, -1, 1, 0, x0, height + y0};
    default: return {1, 0, 0, 1, x0, y0};
  }
}

std::array<float, 4> PageFrame::box_to_frame(float x, float y, float w, float h) const {
  // User space to frame is the inverse of frame_to_user; a box's corners are
  // mapped and the box around them taken.
  auto map = [&](float ux, float uy) -> std::array<float, 2> {
    float px = ux - x0, py = uy - y0;
    switch (rotation) {
      case 90: return {py, width - px};
      case 180: return {width - px, height - py};
      case 270: return {height - py, px};
      default: return {px, py};
    }
  };
  auto a = map(x, y), b = map(x + w, y + h);
  float fx = std::min(a[0], b[0]), fy = std::min(a[1], b[1]);
  return {fx, fy, std::fabs(b[0] - a[0]), std::fabs(b[1] - a[1])};
}

namespace {

// The page's own MediaBox read leniently: the first four numbers of an array
// of four elements or more, whatever else it holds.
std::optional<std::array<float, 4>> own_media_box(QPDFObjectHandle page) {
  QPDFObjectHandle box = page.getKey("/MediaBox");
  if (!box.isArray() || box.getArrayNItems() < 4) return std::nullopt;
  std::array<float, 4> out{};
  std::size_t n = 0;
  for (int i = 0; i < box.getArrayNItems() && n < 4; ++i) {
    QPDFObjectHandle item = box.getArrayItem(i);
    if (item.isInteger() || item.isReal()) out[n++] = static_cast<float>(item.getNumericValue());
  }
  if (n < 4) return std::nullopt;
  return out;
}

}  // namespace

PageFrame page_frame(QPDF& doc, QPDFObjectHandle page) {
  PageFrame f;
  try {
    auto box = text::inherited_page_box(doc, page.getObjGen(), "CropBox");
    if (!box) box = own_media_box(page);
    if (!box) box = text::inherited_page_box(doc, page.getObjGen(), "MediaBox");
    if (box) {
      auto [a, b, c, d] = *box;
      float w = std::fabs(c - a), h = std::fabs(d - b);
      if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0) {
        f.x0 = std::min(a, c);
        f.y0 = std::min(b, d);
        f.width = w;
        f.height = h;
      }
    }
    f.rotation = effective_rotation(page);
  } catch (const std::exception&) {
    // A page the library can't read keeps the default frame.
  }
  return f;
}

std::shared_ptr<EditorSessions> make_editor_sessions() { return std::make_shared<EditorSessions>(); }

void insert_editor_session(EditorSessions& sessions, SessionHandle state) {
  std::lock_guard lock(sessions.mutex);
  std::string id = state->session_id;
  sessions.map.insert_or_assign(std::move(id), std::move(state));
}

SessionHandle find_editor_session(EditorSessions& sessions, const std::string& id) {
  std::lock_guard lock(sessions.mutex);
  auto it = sessions.map.find(id);
  return it == sessions.map.end() ? nullptr : it->second;
}

std::vector<SessionHandle> all_editor_sessions(EditorSessions& sessions) {
  std::lock_guard lock(sessions.mutex);
  std::vector<SessionHandle> out;
  out.reserve(sessions.map.size());
  for (const auto& [id, s] : sessions.map) out.push_back(s);
  return out;
}

Json session_reply(const std::string& id, const fs::path& source, std::uint64_t page_count, float width,
                   float height) {
  Json j = Json::object();
  j["session_id"] = id;
  j["path"] = core::lossy_path_text(source);
  j["page_count"] = page_count;
  j["page_width_pt"] = width;
  j["page_height_pt"] = height;
  return j;
}

std::string name_source(std::string text, const fs::path& working, const fs::path& source) {
  const std::string internal = core::lossy_path_text(working);
  const std::string shown = core::lossy_path_text(source);
  if (internal.empty()) return text;
  for (std::size_t at = text.find(internal); at != std::string::npos; at = text.find(internal, at + shown.size()))
    text.replace(at, internal.size(), shown);
  return text;
}

void settle_encryption_length(QPDF& q) {
  try {
    if (!q.isEncrypted()) return;
    QPDFObjectHandle encrypt = q.getTrailer().getKey("/Encrypt");
    if (!encrypt.isDictionary()) return;
    QPDFObjectHandle v = encrypt.getKey("/V"), length = encrypt.getKey("/Length");
    if (!v.isInteger() || (v.getIntValue() != 2 && v.getIntValue() != 3)) return;
    const long long bits = static_cast<long long>(q.getEncryptionKey().size()) * 8;
    if (bits < 40 || bits > 128) return;
    // The file was read with a key of this length; the copy is written with
    // the one its dictionary gives, so the two must agree.
    if (!length.isInteger() || length.getIntValue() != bits) encrypt.replaceKey("/Length", QPDFObjectHandle::newInteger(bits));
  } catch (const std::exception&) {
  }
}

core::Result<PdfDocument> load_working_copy(const fs::path& path) {
  std::string text = core::lossy_path_text(path);
  PdfDocument doc;
  try {
    text::open_pdf_file(doc.qpdf(), path, text.c_str());
  } catch (const std::exception& e) {
    return core::fail(core::AppError::pdf("No se pudo abrir " + text + ": " + library_error_text(e)));
  }
  settle_encryption_length(doc.qpdf());
  return doc;
}

namespace {

std::vector<PageFrame> frames_of(PdfDocument& doc, const std::vector<PdfPage>& pages) {
  std::vector<PageFrame> out;
  out.reserve(pages.size());
  for (const auto& p : pages) out.push_back(page_frame(doc.qpdf(), p.object));
  return out;
}

// Pages stored as direct objects get an object of their own: every editor
// command names a page by its object.
bool give_pages_objects(PdfDocument& doc, const std::vector<PdfPage>& pages) {
  bool changed = false;
  for (auto page : pages) {
    if (page.object.isIndirect()) continue;
    QPDFObjectHandle parent = page.object.getKey("/Parent");
    QPDFObjectHandle kids = parent.isDictionary() ? parent.getKey("/Kids") : QPDFObjectHandle::newNull();
    if (!kids.isArray()) continue;
    for (int i = 0; i < kids.getArrayNItems(); ++i) {
      QPDFObjectHandle kid = kids.getArrayItem(i);
      if (kid.isIndirect() || !kid.isDictionary()) continue;
      kids.setArrayItem(i, doc.qpdf().makeIndirectObject(kid));
      changed = true;
    }
  }
  return changed;
}

core::Result<PdfDocument> open_working_copy(const fs::path& working, const fs::path& source) {
  auto doc = load_pdf_document(working);
  if (!doc) return core::fail(core::AppError::msg(name_source(doc.error().display(), working, source)));
  settle_encryption_length(doc->qpdf());
  auto pages = list_pdf_pages(*doc);
  if (pages.empty()) return core::fail(refusal("El PDF no tiene páginas"));
  // A file the library had to mend as it read is never handed on as it is:
  // the copy, and every save of it, is written anew and reads without repairs.
  const bool damaged = doc->is_rebuilt() || doc->qpdf().anyWarnings();
  bool rewrite = damaged || pages_read_with_repairs(*doc);
  try {
    rewrite = give_pages_objects(*doc, pages) || rewrite;
  } catch (const std::exception&) {
    // Left as they are: the commands on such a page say they can't read it.
  }
  if (!rewrite) return std::move(*doc);
  if (damaged) settle_damaged_streams(*doc);
  pages = list_pdf_pages(*doc);
  if (auto written = write_pages_copy(*doc, pages, working); !written)
    return core::fail(core::AppError::msg(name_source(written.error().display(), working, source)));
  *doc = PdfDocument();
  auto again = load_working_copy(working);
  if (!again) return core::fail(core::AppError::msg(name_source(again.error().display(), working, source)));
  if (list_pdf_pages(*again).empty()) return core::fail(refusal("El PDF no tiene páginas"));
  return std::move(*again);
}

// What is about to be saved opens, and every page's content decodes where
// the opened file's did: a broken copy is never handed out as a good save.
core::Result<void> check_copy_to_save(const fs::path& working, const fs::path& source) {
  const char* untouched = " El PDF original no se ha modificado.";
  auto doc = load_working_copy(working);
  if (!doc)
    return core::fail(
        core::AppError::msg("No se guardó: la copia editada no se puede abrir." + std::string(untouched)));
  auto pages = list_pdf_pages(*doc);
  if (pages.empty())
    return core::fail(core::AppError::msg("No se guardó: la copia editada no tiene páginas." + std::string(untouched)));
  std::optional<PdfDocument> original;
  std::vector<PdfPage> original_pages;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (page_content_decodes(pages[i].object)) continue;
    if (!original) {
      auto loaded = load_pdf_document(source);
      original.emplace(loaded ? std::move(*loaded) : PdfDocument());
      if (loaded) original_pages = list_pdf_pages(*original);
    }
    // A page that was already unreadable in the opened file is no fault of the edits.
    if (i < original_pages.size() && !page_content_decodes(original_pages[i].object)) continue;
    return core::fail(core::AppError::msg("No se guardó: el contenido de la página " + std::to_string(i + 1) +
                                          " de la copia editada no se puede leer." + untouched));
  }
  return {};
}

}  // namespace

core::Result<Json> editor_open(EditorSessions& sessions, std::string_view path_text) {
  fs::path source = core::normalize_path(path_text);
  auto doc = load_pdf_document(source);
  if (!doc) return core::fail(doc.error());
  auto pages = list_pdf_pages(*doc);
  if (pages.empty()) return core::fail(refusal("El PDF no tiene páginas"));
  doc = PdfDocument();  // the source file is no longer needed open

  std::string id = core::uuid_v4();
  auto temp = core::app_temp_dir();
  if (!temp) return core::fail(temp.error());
  // The whole id, and a folder made afresh: two sessions never share one.
  fs::path folder = *temp / ("lm-edit-" + id);
  if (::mkdir(folder.c_str(), 0700) != 0) return core::fail(io_error(std::error_code(errno, std::generic_category())));
  auto remove_folder = [&] {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  };
  fs::path name = source.filename();
  if (name.empty() || core::lossy_path_text(name) != name.native()) name = "document.pdf";
  fs::path working = folder / name;
  if (auto copied = core::copy_file_into_place(source, working); !copied) {
    remove_folder();
    return core::fail(core::AppError::msg("No se pudo preparar una copia de trabajo del PDF: " +
                                          write_failure(copied.error().text(), *temp, source).text()));
  }
  // Loaded as the source was, repairs included. A copy that needed them is
  // written again plain, so that every later reader (Ghostscript included)
  // finds the pages listed here.
  auto opened = open_working_copy(working, source);
  if (!opened) {
    remove_folder();
    return core::fail(opened.error());
  }
  auto work_doc = std::move(*opened);
  auto work_pages = list_pdf_pages(work_doc);
  auto state = std::make_shared<EditorSessionState>();
  state->session_id = id;
  state->source_path = source;
  state->working_path = working;
  state->frames = frames_of(work_doc, work_pages);
  state->page_count = work_pages.size();
  state->page_width_pt = state->frames[0].frame_width();
  state->page_height_pt = state->frames[0].frame_height();
  state->document = std::move(work_doc);
  Json reply = session_reply(id, source, state->page_count, state->page_width_pt, state->page_height_pt);
  insert_editor_session(sessions, std::move(state));
  return reply;
}

core::Result<void> editor_save(EditorSessions& sessions, const std::string& id, std::string_view output_text) {
  fs::path output = core::normalize_path(output_text);
  if (auto ok = core::ensure_parent_dir(output); !ok) return core::fail(ok.error());
  auto s = find_editor_session(sessions, id);
  if (!s) return core::fail(refusal(kNoSessionText));
  const fs::path& working = s->working_path;
  const fs::path& source = s->source_path;
  const std::uint64_t version = s->version.load();
  std::error_code ec;
  if (fs::is_directory(output, ec)) return core::fail(io_error(std::make_error_code(std::errc::is_a_directory)));
  if (auto checked = check_copy_to_save(working, source); !checked) return checked;
  // Through a sibling renamed into place: a failed copy keeps what was there.
  if (auto copied = core::copy_file_into_place(working, output); !copied)
    return core::fail(write_failure(copied.error().text(), output.parent_path(), working));
  // Saved, unless an edit wrote the copy meanwhile.
  if (s->version.load() == version) s->saved_version.store(version);
  return {};
}

core::Result<void> editor_set_typed(EditorSessions& sessions, const std::string& id, bool typed) {
  auto s = find_editor_session(sessions, id);
  if (!s) return core::fail(refusal(kNoSessionText));
  s->typed.store(typed);
  return {};
}

void editor_close(EditorSessions& sessions, const std::string& id) {
  SessionHandle removed;
  {
    std::lock_guard lock(sessions.mutex);
    auto it = sessions.map.find(id);
    if (it == sessions.map.end()) return;
    removed = std::move(it->second);
    sessions.map.erase(it);
  }
  // An edit under way ends before its folder goes.
  std::lock_guard work(removed->mutex);
  fs::path folder = removed->working_path.parent_path();
  std::string name = folder.filename().native();
  if (core::lossy_path_text(name) == name && name.starts_with("lm-edit-")) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
}

}  // namespace lumanto::pdf::editor
