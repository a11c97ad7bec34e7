#pragma once
// The PDF editor: editing sessions over a working copy of one PDF, page
// previews, text objects, scan detection, in-place and visual text edits,
// added text and shapes, and OCR of a scanned document. The opened file is
// never written; every edit rewrites the working copy at once.
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/tool_context.h"
#include "pdf/document.h"

namespace lumanto::pdf::editor {

// The error of every editor command and its reply text.
class EditorError {
 public:
  enum class Kind { Message, Validation, Io };
  static EditorError msg(std::string text) { return {Kind::Message, std::move(text)}; }
  static EditorError validation(std::string text) { return {Kind::Validation, std::move(text)}; }
  static EditorError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
  static EditorError io_text(std::string text) { return {Kind::Io, std::move(text)}; }
  // An AppError keeps its own display text ("Validation: …" included).
  static EditorError from(const core::AppError& e) { return msg(e.display()); }
  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // "Validación: " or "I/O: " ahead of the text, or the text alone.
  std::string reply() const;

 private:
  EditorError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

template <class T>
using EResult = std::expected<T, EditorError>;
inline std::unexpected<EditorError> efail(EditorError e) { return std::unexpected<EditorError>(std::move(e)); }

inline constexpr const char* kNoSessionText = "Sesión del editor no encontrada o cerrada";
inline constexpr const char* kPageOutOfRangeText = "Índice de página fuera de rango";
inline constexpr const char* kEmptyTextText = "El texto no puede estar vacío";
inline constexpr const char* kOcrBusyText = "El OCR de este documento está en curso; espera a que termine.";
inline constexpr const char* kUnreadablePageText = "No se puede leer esta página del PDF para editarla.";
inline constexpr const char* kNoPreviewText =
    "Falta Ghostscript para la vista previa. Ve a Ajustes → Componentes e instala o indica el programa gs.";

// ---- Change records as the interface sends them ----

struct PositionedShape {
  std::uint64_t page_index = 0;
  float x = 0, y = 0, width = 0, height = 0;
  std::array<float, 3> fill_rgb{0, 0, 0};
};

struct PositionedText {
  std::uint64_t page_index = 0;
  std::string text;
  float x = 0, y = 0, font_size = 0;
  std::array<float, 3> color_rgb{0, 0, 0};
};

struct TextEdit {
  std::optional<std::string> object_id;
  std::uint64_t page_index = 0;
  enum class Mode { Direct, VisualReplace } mode = Mode::Direct;
  std::string new_text;
  float x = 0, y = 0, width = 0, height = 0, font_size = 0;
  std::array<float, 3> color_rgb{0, 0, 0};
  bool cover_previous = false;
  std::string align = "left";
  // A direct edit whose characters the run's font lacks is written in
  // Helvetica only when this is set; otherwise it is refused with the
  // characters, so that the change of look is said first.
  bool allow_helvetica = true;
};

// One applied overlay or edit: ReplaceText, AddText, AddShape.
using EditorOp = std::variant<TextEdit, PositionedText, PositionedShape>;

// Strict readers: a wrong type, a missing key, an unknown mode or a colour
// without exactly three numbers is refused with the reader's text.
core::Result<PositionedShape> parse_positioned_shape(const Json& value);
core::Result<PositionedText> parse_positioned_text(const Json& value);
core::Result<TextEdit> parse_text_edit(const Json& value);

// ---- Page geometry ----

// A page as Ghostscript renders it: its CropBox (else MediaBox, own or
// inherited) normalised, and its rotation. Boxes the interface sees are in
// this frame: origin at the lower-left of the rendered page, in points.
struct PageFrame {
  float x0 = 0, y0 = 0, width = 595, height = 842;
  int rotation = 0;  // 0, 90, 180 or 270, clockwise
  float frame_width() const { return rotation % 180 ? height : width; }
  float frame_height() const { return rotation % 180 ? width : height; }
  // Frame coordinates to user space: [a b c d e f] as a cm would take it.
  std::array<float, 6> frame_to_user() const;
  bool is_identity() const { return rotation == 0 && x0 == 0 && y0 == 0; }
  // A user-space box (lower-left, width, height) in frame coordinates.
  std::array<float, 4> box_to_frame(float x, float y, float w, float h) const;
};
PageFrame page_frame(QPDF& doc, QPDFObjectHandle page);

// ---- Sessions ----

// The working copy as the readers (text objects, scan information) see it:
// parsed once per version of the file rather than on every call. Calls on one
// session take its lock; the session map's lock is not held meanwhile.
struct WorkingCopyReader {
  std::mutex mutex;
  std::uint64_t version = ~std::uint64_t{0};
  std::optional<PdfDocument> document;  // none when the file doesn't load
  std::vector<PdfPage> pages;
};

struct EditorSessionState {
  std::string session_id;
  std::filesystem::path source_path;
  std::filesystem::path working_path;
  PdfDocument document;
  std::vector<EditorOp> operations;
  std::uint64_t page_count = 0;
  float page_width_pt = 595;
  float page_height_pt = 842;
  std::vector<PageFrame> frames;  // one per page
  // Set while the OCR runs: changing commands wait for it. The flag ends
  // the run (its outside programs are killed, the copy put back).
  bool ocr_running = false;
  std::shared_ptr<std::atomic<bool>> ocr_cancelled;
  // Raised on every write of the working copy.
  std::uint64_t version = 0;
  // The version last saved to a file (0: the file as opened).
  std::uint64_t saved_version = 0;
  std::shared_ptr<WorkingCopyReader> reader = std::make_shared<WorkingCopyReader>();
  // Direct ids number a stream's operations, and a line re-set in Helvetica
  // adds two: an id listed before that, of an operation from the line on,
  // names another run. The version each page was last listed at, and per
  // (page, stream) each version that moved operations and from which one.
  struct OpsMoved {
    std::uint64_t version = 0;
    std::uint64_t from = 0;
  };
  std::unordered_map<std::uint64_t, std::uint64_t> listed_at;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<OpsMoved>> ops_moved;
};

// The editor-session map behind its one lock.
struct EditorSessions {
  std::mutex mutex;
  std::unordered_map<std::string, EditorSessionState> map;
};

void insert_editor_session(EditorSessions& sessions, EditorSessionState state);
// The caller holds the lock while it uses the record.
EditorSessionState* find_editor_session(std::unordered_map<std::string, EditorSessionState>& map,
                                        const std::string& id);
bool replace_session_document(EditorSessions& sessions, const std::string& id, PdfDocument document,
                              std::uint64_t page_count);

// The working copy read again. It was checked whole when the session opened
// and only the editor writes it since, so the object-model check is not run
// again on every read.
core::Result<PdfDocument> load_working_copy(const std::filesystem::path& path);
// An RC4 file whose dictionary lacks the length of the key it was read with
// (or gives another) gets that length, so that the copies written of it
// open again with every reader.
void settle_encryption_length(QPDF& q);

// The text with the working copy's path replaced by the opened file's:
// messages name the user's file, never the session's copy.
std::string name_source(std::string text, const std::filesystem::path& working, const std::filesystem::path& source);

// The reply of editor_open and editor_run_ocr.
Json session_reply(const std::string& id, const std::filesystem::path& source, std::uint64_t page_count,
                   float width, float height);

// ---- Commands ----

EResult<Json> editor_open(EditorSessions& sessions, std::string_view path);
EResult<void> editor_save(EditorSessions& sessions, const std::string& id, std::string_view output_path);
void editor_close(EditorSessions& sessions, const std::string& id);

// The resolution of a preview: max(scale, 0.5) × 72, rounded, within 72..200.
unsigned render_dpi(float scale);
EResult<Json> editor_render_page(EditorSessions& sessions, const std::string& id, std::uint64_t page_index,
                                 float scale, const core::ToolContext& ctx = {});

EResult<Json> editor_text_objects(EditorSessions& sessions, const std::string& id, std::uint64_t page_index);
// Lines of a text, each trimmed, empty ones left out.
std::vector<std::string> split_text_lines(std::string_view text);

EResult<Json> editor_page_scan_info(EditorSessions& sessions, const std::string& id, std::uint64_t page_index);
// The plain text of one page of the working copy.
EResult<std::string> page_plain_text(const std::filesystem::path& working, std::uint64_t page_index,
                                     std::uint64_t page_count);

EResult<void> editor_apply_text_edit(EditorSessions& sessions, const std::string& id, const TextEdit& edit);
EResult<void> editor_add_text(EditorSessions& sessions, const std::string& id, const PositionedText& text);
EResult<void> editor_add_shape(EditorSessions& sessions, const std::string& id, const PositionedShape& shape);
// Draws one op into the document; the page must exist and every check runs
// before anything is drawn.
EResult<void> apply_editor_op(PdfDocument& doc, const std::vector<PageFrame>& frames, const EditorOp& op);

// The OCR runs under way, for the shutdown dialog: session id and file name.
struct RunningOcr {
  std::string session_id;
  std::string file_name;
};
std::vector<RunningOcr> running_ocr(EditorSessions& sessions);
// Sessions whose edits are in no saved file, but those whose OCR runs.
std::vector<RunningOcr> unsaved_editor_sessions(EditorSessions& sessions);
// Closing agreed: those sessions are closed with their copies; answers how
// many were closed. Sessions edited later are listed again.
std::size_t discard_unsaved_editor_sessions(EditorSessions& sessions);
// Ends every OCR run; answers how many there were.
std::size_t cancel_running_ocr(EditorSessions& sessions);

EResult<Json> editor_run_ocr(EditorSessions& sessions, const std::string& id, std::optional<std::string> lang,
                             const core::ToolContext& ctx = {});

// ---- Content streams ----

// Streams of nothing but "q" ahead of a page's content, which overlays put
// there. Object ids count streams after them, so that an overlay never
// renumbers what was listed before it.
std::size_t leading_save_streams(const std::vector<QPDFObjectHandle>& streams);
// Gives the page a Contents array of its own (when it has an array), so that
// what is added to it reaches no other page.
void own_page_contents(QPDFObjectHandle page);
// Puts a new stream of `data` in place of the page's stream at that index,
// in an array of the page's own: another page drawing the old stream keeps it.
void replace_page_stream(QPDF& doc, QPDFObjectHandle page, std::size_t stream_index, const std::string& data);
// Whether every content stream of the page decodes and parses.
bool page_content_decodes(QPDFObjectHandle page);
// Every stream whose filters fail, or that the library warns about, gets the
// data they give before failing (none past `cap`), unfiltered, and a page's
// content under a filter nobody knows gets none: no reader could read more of
// them, and a copy written so reads without errors.
void settle_damaged_streams(PdfDocument& doc, std::size_t cap = std::size_t{64} << 20);

// ---- In-place rewrite ----

enum class TextRewriteErrorKind { ContentChanged, FontUnknown, Unencodable, InlineImages, WriteFailed, NeedsHelvetica };
struct TextRewriteError {
  TextRewriteErrorKind kind;
  std::string text;  // Unencodable, NeedsHelvetica: the characters; WriteFailed: the error
};
std::string rewrite_error_text(const TextRewriteError& e);

struct BaseFontStyle {
  bool bold = false, italic = false;
};
BaseFontStyle base_font_style(std::string_view base_font);

// Rewrites the string of one text-showing operation of the page, in the
// run's own font when it can draw the text, else in standard Helvetica.
// Answers whether the operations after it moved (Helvetica's font changes
// are operations of their own).
std::expected<bool, TextRewriteError> rewrite_text_run(PdfDocument& doc, QPDFObjGen page, std::size_t stream_index,
                                                       std::size_t op_index, std::string_view new_text,
                                                       bool allow_helvetica = true);

}  // namespace lumanto::pdf::editor
