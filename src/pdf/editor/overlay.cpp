// Overlays drawn over a page (a covering box, a line of text, a filled
// rectangle) and the commands that change a session's document.
#include <charconv>

#include "core/text.h"
#include "pdf/editor/content.h"
#include "pdf/editor/editor.h"
#include "pdf/editor/overlay.h"
#include "pdf/editor/rewrite.h"
#include "pdf/editor/sessions.h"
#include "pdf/pdf.h"
#include "pdf/text/text.h"
#include "pdf/text/unicode.h"

namespace lumanto::pdf::editor {

namespace fs = std::filesystem;
using text::ContentObject;
using text::ContentOperation;

namespace {

using Ops = std::vector<ContentOperation>;

ContentObject real(float v) { return ContentObject::make_real(v); }

// Fills a rectangle from its corner, width and height. The colour set by "rg" stays in force
// afterwards, so callers keep this between "q" and "Q".
void rect_ops(Ops& ops, float x, float y, float w, float h, const std::array<float, 3>& rgb) {
  ops.push_back({"rg", {real(rgb[0]), real(rgb[1]), real(rgb[2])}});
  ops.push_back({"re", {real(x), real(y), real(w), real(h)}});
  ops.push_back({"f", {}});
}

// Text from an explicit state, so that a page left in invisible mode, with
// spacing or scaling set, still shows it.
void text_ops(Ops& ops, std::string_view utf8, float x, float y, float size, const std::array<float, 3>& rgb) {
  ops.push_back({"rg", {real(rgb[0]), real(rgb[1]), real(rgb[2])}});
  ops.push_back({"BT", {}});
  ops.push_back({"Tr", {ContentObject::make_integer(0)}});
  ops.push_back({"Tc", {ContentObject::make_integer(0)}});
  ops.push_back({"Tw", {ContentObject::make_integer(0)}});
  // Tz is a percentage, so 100 is the normal width; for the other state operators here 0 is the
  // neutral value.
  ops.push_back({"Tz", {ContentObject::make_integer(100)}});
  ops.push_back({"Ts", {ContentObject::make_integer(0)}});
  // The name is looked up in the page's resources, which is why apply_editor_op calls
  // ensure_regular_helvetica before it appends the text.
  ops.push_back({"Tf", {ContentObject::make_name("LmHelv"), real(size)}});
  // Td moves relative to the text line matrix. BT has just reset that matrix, so x and y act as a
  // position in the current coordinate system.
  ops.push_back({"Td", {real(x), real(y)}});
  ops.push_back({"Tj", {ContentObject::make_string(text::encode_win_ansi(utf8), true)}});
  ops.push_back({"ET", {}});
}

std::uint64_t op_page(const EditorOp& op) {
  return std::visit([](const auto& o) { return o.page_index; }, op);
}

// Checks the text can be drawn before anything is.
core::Result<void> check_text(std::string_view utf8) {
  std::string bad = text::unencodable_chars(utf8);
  if (!bad.empty()) return core::fail(refusal("No se pueden escribir estos caracteres: " + bad));
  return {};
}

// Whether the page of a file on disk has content that decodes.
bool page_decodes_in(const fs::path& file, std::uint64_t page) {
  // A file that doesn't load or lacks the page counts as not decoding. persist uses this to tell
  // damage done by the write from damage the page already had.
  auto doc = load_working_copy(file);
  if (!doc) return false;
  auto pages = list_pdf_pages(*doc);
  return page < pages.size() && page_content_decodes(pages[page].object);
}

// The session's document written beside the working copy, checked, and only
// then put in its place: a write that would leave the edited page unreadable
// (a file whose encryption can't be written back, say) changes nothing. On a
// failure the document is the working copy again.
core::Result<void> persist(EditorSessionState& s, std::uint64_t page) {
  // The new file lies in the same folder, "a.pdf.next" beside "a.pdf", so the rename stays within
  // one file system and replaces the old copy in one step. Callers hold the session's lock
  // throughout.
  fs::path next = s.working_path;
  next += ".next";
  auto fail = [&](core::AppError e) -> core::Result<void> {
    std::error_code ignored;
    fs::remove(next, ignored);
    // The document in memory already carries the refused change, so it is read again from the
    // untouched working copy.
    if (auto again = load_working_copy(s.working_path)) s.document = std::move(*again);
    return core::fail(std::move(e));
  };
  if (auto saved = save_pdf_document(s.document, next, "No se pudo actualizar vista: "); !saved)
    return fail(scratch_write_failure(name_source(saved.error().text(), next, s.source_path), s.working_path));
  auto reloaded = load_working_copy(next);
  if (!reloaded)
    return fail(scratch_write_failure(name_source(reloaded.error().display(), next, s.source_path), s.working_path));
  auto pages = list_pdf_pages(*reloaded);
  // Blames the write only when the page decoded before it. A page that was already unreadable in
  // the working copy doesn't block the change.
  if (page < pages.size() && !page_content_decodes(pages[page].object) && page_decodes_in(s.working_path, page))
    return fail(core::AppError::msg(
        "No se pudo aplicar el cambio: el PDF no se puede volver a escribir sin dañar el contenido de la página. "
        "El archivo original no se ha modificado."));
  std::error_code ec;
  fs::rename(next, s.working_path, ec);
  if (ec) return fail(io_error(ec));
  // The version moves on only after the rename, so a failed write doesn't count as a change to the
  // session.
  s.version.fetch_add(1);
  // From here the session holds the document as read back from disk; object handles taken from the
  // earlier one don't belong to it.
  s.document = std::move(*reloaded);
  return {};
}

// The session a changing command works on, with its lock taken.
struct ChangingSession {
  // Members are destroyed in reverse order, so the lock is released before the session handle that
  // keeps its mutex alive. Keep the lock declared last.
  SessionHandle session;
  std::unique_lock<std::mutex> lock;
};
core::Result<ChangingSession> changing_session(EditorSessions& sessions, const std::string& id) {
  auto s = find_editor_session(sessions, id);
  if (!s) return core::fail(refusal(kNoSessionText));
  std::unique_lock lock(s->mutex);
  // Read after taking the lock, because editor_run_ocr sets the flag under it. An edit that waited
  // for the lock while a run was starting is refused here.
  if (s->ocr_running) return core::fail(refusal(kOcrBusyText));
  return ChangingSession{std::move(s), std::move(lock)};
}

// Accepts digits with at most one plus sign ahead: "7" and "+7" give 7, while "", "-1" and "++7"
// give nothing. A number too large for 64 bits is refused too, not wrapped.
std::optional<std::uint64_t> id_number(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  for (char c : piece)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return v;
}

// "direct:page:stream:op" of the edit's page: the stream and op indices.
std::optional<std::array<std::uint64_t, 2>> direct_address(std::string_view id, std::uint64_t page) {
  // Splits off at most four pieces. For page 2, "direct:2:0:15" gives stream 0 and operation 15;
  // the same id with an edit for page 3 gives nothing, as does an id with fewer pieces or another
  // prefix.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (pieces.size() < 4) {
    std::size_t end = id.find(':', start);
    pieces.push_back(id.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (pieces.size() < 4 || pieces[0] != "direct") return std::nullopt;
  auto p = id_number(pieces[1]), stream = id_number(pieces[2]), op = id_number(pieces[3]);
  if (!p || !stream || !op || *p != page) return std::nullopt;
  return std::array<std::uint64_t, 2>{*stream, *op};
}

// Whether the operation was listed before a rewrite moved it: every
// operation from the rewritten one on moved, those ahead of it did not.
bool listed_before_move(const EditorSessionState& s, const std::pair<std::uint64_t, std::uint64_t>& stream,
                        std::uint64_t op) {
  auto listed = s.listed_at.find(stream.first);
  auto moves = s.ops_moved.find(stream);
  // A page with no recorded listing, or a stream with no recorded moves, has nothing to compare,
  // so the id is accepted.
  if (listed == s.listed_at.end() || moves == s.ops_moved.end()) return false;
  // With a listing made at version 4 and a rewrite at version 5 that moved operations from 20 on,
  // operation 25 is stale and 19 still holds. A listing made at version 5 already shows the new
  // places, hence the strict comparison.
  for (const auto& m : moves->second)
    if (m.version > listed->second && op >= m.from) return true;
  return false;
}

}  // namespace

// Changes the document in memory only; writing it is left to persist. The page, the characters and
// the page object are checked first, so those refusals come before any change.
core::Result<void> apply_editor_op(PdfDocument& doc, const std::vector<PageFrame>& frames, const EditorOp& op) {
  auto pages = list_pdf_pages(doc);
  std::uint64_t index = op_page(op);
  if (index >= pages.size()) return core::fail(refusal(kPageOutOfRangeText));
  QPDF& q = doc.qpdf();
  QPDFObjGen page = pages[index].object.getObjGen();
  // The session's cached frame is used when there is one for this page; otherwise it is worked out
  // from the page itself.
  PageFrame frame = index < frames.size() ? frames[index] : page_frame(q, pages[index].object);

  bool draws_text = !std::holds_alternative<PositionedShape>(op);
  if (draws_text) {
    std::string_view t = std::holds_alternative<TextEdit>(op) ? std::string_view(std::get<TextEdit>(op).new_text)
                                                               : std::string_view(std::get<PositionedText>(op).text);
    if (auto ok = check_text(t); !ok) return ok;
  }
  // The text functions below address the page by its object id, which a page that is not an
  // indirect object doesn't have.
  if (!pages[index].object.isDictionary() || !pages[index].object.isIndirect())
    return core::fail(core::AppError::msg(kUnreadablePageText));

  Ops ops;
  // This save pairs with the "Q" at the end, so the cm and the colours set here don't reach
  // content appended later.
  ops.push_back({"q", {}});
  // Boxes come in the rendered frame; the cm takes them to user space.
  if (!frame.is_identity()) {
    auto m = frame.frame_to_user();
    ops.push_back({"cm", {real(m[0]), real(m[1]), real(m[2]), real(m[3]), real(m[4]), real(m[5])}});
  }
  if (const auto* shape = std::get_if<PositionedShape>(&op)) {
    rect_ops(ops, shape->x, shape->y, shape->width, shape->height, shape->fill_rgb);
  } else if (const auto* add = std::get_if<PositionedText>(&op)) {
    text_ops(ops, add->text, add->x, add->y, add->font_size, add->color_rgb);
  } else {
    const auto& edit = std::get<TextEdit>(op);
    if (edit.cover_previous || edit.mode == TextEdit::Mode::VisualReplace)
      rect_ops(ops, edit.x, edit.y, edit.width, edit.height, {1, 1, 1});
    // Estimates the text's width as half the font size per character, capped at the box. Ten
    // characters at size 12 give 60; in a box 100 wide, right alignment starts at 40, centre at 20
    // and left at 2. The characters are counted after decoding, so an accented letter counts once
    // and not once per byte.
    float c = static_cast<float>(core::decode_utf8_lossy(edit.new_text).size());
    float est = std::min(c * edit.font_size * 0.5f, edit.width);
    float dx = 2;
    if (edit.align == "right") dx = std::max(edit.width - est, 0.0f);
    else if (edit.align == "center") dx = std::max((edit.width - est) * 0.5f, 0.0f);
    // The baseline is set 2 units above the bottom of the box.
    text_ops(ops, edit.new_text, edit.x + dx, edit.y + 2, edit.font_size, edit.color_rgb);
  }
  ops.push_back({"Q", {}});

  if (draws_text) {
    if (auto font = text::ensure_regular_helvetica(q, page); !font)
      return core::fail(core::AppError::msg(font.error()));
  }
  // What is added goes to this page alone, after its content, so that the
  // streams its runs were listed in keep their numbers.
  try {
    // This has to come before the content is changed: with a Contents array shared between pages,
    // the overlay would appear on the others as well.
    own_page_contents(pages[index].object);
  } catch (const std::exception& e) {
    return core::fail(core::AppError::msg(e.what()));
  }
  // Isolating the page's earlier content comes before appending, so that a transformation or clip
  // it leaves behind doesn't affect the overlay.
  if (auto isolated = text::isolate_page_content(q, page); !isolated)
    return core::fail(core::AppError::msg(isolated.error().text()));
  if (auto appended = text::append_annotation_content(q, page, text::write_content(ops)); !appended)
    return core::fail(core::AppError::msg(appended.error().text()));
  return {};
}

namespace {

// Applies, writes and then records one overlay, with the session's lock held by the local variable
// until the return.
core::Result<void> apply_and_persist(EditorSessions& sessions, const std::string& id, EditorOp op) {
  auto changing = changing_session(sessions, id);
  if (!changing) return core::fail(changing.error());
  EditorSessionState& s = *changing->session;
  if (auto ok = apply_editor_op(s.document, s.frames, op); !ok) return ok;
  std::uint64_t page = op_page(op);
  if (auto ok = persist(s, page); !ok) return ok;
  // Recorded only after the write succeeded, so the list doesn't name a change that the working
  // copy lacks.
  s.operations.push_back(std::move(op));
  return {};
}

}  // namespace

core::Result<void> editor_add_text(EditorSessions& sessions, const std::string& id, const PositionedText& t) {
  // Text of nothing but white space is refused before the session is looked up or its lock
  // awaited.
  if (text::trim_white_space(t.text).empty()) return core::fail(refusal(kEmptyTextText));
  return apply_and_persist(sessions, id, t);
}

core::Result<void> editor_add_shape(EditorSessions& sessions, const std::string& id, const PositionedShape& shape) {
  return apply_and_persist(sessions, id, shape);
}

// Replaces text in one of two ways: a visual edit covers the old text and draws over it, while a
// direct edit rewrites the run inside its content stream. Both end in the same write and record.
core::Result<void> editor_apply_text_edit(EditorSessions& sessions, const std::string& id, const TextEdit& edit) {
  if (text::trim_white_space(edit.new_text).empty()) return core::fail(refusal(kEmptyTextText));
  auto changing = changing_session(sessions, id);
  if (!changing) return core::fail(changing.error());
  EditorSessionState& session = *changing->session;
  TextEdit record = edit;
  // The stream and operation from which a rewrite moved the operations.
  std::optional<std::pair<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t>> moved;
  if (edit.mode == TextEdit::Mode::VisualReplace) {
    // A visual replacement covers the old text whatever the caller sent, and the stored record
    // says so.
    record.cover_previous = true;
    if (auto ok = apply_editor_op(session.document, session.frames, record); !ok) return ok;
  } else {
    if (!edit.object_id) return core::fail(refusal("Selecciona un bloque de texto para editarlo directamente."));
    auto address = direct_address(*edit.object_id, edit.page_index);
    if (!address) return core::fail(refusal("Este bloque solo permite reemplazo visual."));
    auto pages = list_pdf_pages(session.document);
    if (edit.page_index >= pages.size()) return core::fail(refusal(kPageOutOfRangeText));
    if (!pages[edit.page_index].object.isIndirect()) return core::fail(core::AppError::msg(kUnreadablePageText));
    // The key keeps the stream number as it stands in the id, before any shift for leading saves,
    // so that moves recorded earlier are still found after more overlays are added.
    const std::pair<std::uint64_t, std::uint64_t> stream_key{edit.page_index, (*address)[0]};
    if (listed_before_move(session, stream_key, (*address)[1]))
      return core::fail(refusal(rewrite_error_text({TextRewriteErrorKind::ContentChanged, {}})));
    // Ids count the page's streams after the saves that overlays put ahead.
    auto streams = text::page_content_streams(pages[edit.page_index].object);
    std::uint64_t stream = (*address)[0];
    // With one save stream ahead of the content, stream 0 of the id is stream 1 of the page. A
    // number past the end is passed on unshifted for rewrite_text_run to deal with.
    if (stream < streams.size()) stream += leading_save_streams(streams);
    auto rewritten = rewrite_text_run(session.document, pages[edit.page_index].object.getObjGen(), stream,
                                      (*address)[1], edit.new_text, edit.allow_helvetica);
    if (!rewritten) return core::fail(refusal(rewrite_error_text(rewritten.error())));
    // A true result means that operations changed place, from the rewritten one on; it is held
    // back until the write has succeeded.
    if (*rewritten) moved.emplace(stream_key, (*address)[1]);
  }
  if (auto ok = persist(session, edit.page_index); !ok) return ok;
  // persist has already raised the version, so the move carries the number of the copy that
  // contains it: an edit made at version 4 is noted as 5, and ids listed at 4 are then refused
  // from that operation on.
  if (moved) session.ops_moved[moved->first].push_back({session.version, moved->second});
  session.operations.push_back(std::move(record));
  return {};
}

}  // namespace lumanto::pdf::editor
