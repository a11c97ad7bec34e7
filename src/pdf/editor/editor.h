#pragma once
// The PDF editor: editing sessions over a working copy of one PDF, page
// previews, text objects, scan detection, in-place and visual text edits,
// added text and shapes, and OCR of a scanned document. The opened file is
// never written; every edit rewrites the working copy at once. What the
// commands and the program call; the rest is the editor's own.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/tool_context.h"

namespace lumanto::pdf::editor {

// The change records as the interface sends them.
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

// The open sessions, each behind its own lock; the program holds one map.
struct EditorSessions;
std::shared_ptr<EditorSessions> make_editor_sessions();

core::Result<Json> editor_open(EditorSessions& sessions, std::string_view path);
core::Result<void> editor_save(EditorSessions& sessions, const std::string& id, std::string_view output_path);
void editor_close(EditorSessions& sessions, const std::string& id);
// The screen holds text typed and not applied (or no longer does): closing
// the window asks about such a session as about unsaved edits.
core::Result<void> editor_set_typed(EditorSessions& sessions, const std::string& id, bool typed);

core::Result<Json> editor_render_page(EditorSessions& sessions, const std::string& id, std::uint64_t page_index,
                                      float scale, const core::ToolContext& ctx = {});

core::Result<Json> editor_text_objects(EditorSessions& sessions, const std::string& id, std::uint64_t page_index);

core::Result<Json> editor_page_scan_info(EditorSessions& sessions, const std::string& id, std::uint64_t page_index);

core::Result<void> editor_apply_text_edit(EditorSessions& sessions, const std::string& id, const TextEdit& edit);
core::Result<void> editor_add_text(EditorSessions& sessions, const std::string& id, const PositionedText& text);
core::Result<void> editor_add_shape(EditorSessions& sessions, const std::string& id, const PositionedShape& shape);

// The OCR runs under way, for the shutdown dialog: session id and file name.
struct RunningOcr {
  std::string session_id;
  std::string file_name;
};
std::vector<RunningOcr> running_ocr(EditorSessions& sessions);
// Sessions whose edits are in no saved file, or whose screen holds typed
// text, but those whose OCR runs. Neither list waits for a session's work.
std::vector<RunningOcr> unsaved_editor_sessions(EditorSessions& sessions);
// Closing agreed: those sessions are closed with their copies; answers how
// many were closed. Sessions edited later are listed again.
std::size_t discard_unsaved_editor_sessions(EditorSessions& sessions);
// Ends every OCR run; answers how many there were.
std::size_t cancel_running_ocr(EditorSessions& sessions);

core::Result<Json> editor_run_ocr(EditorSessions& sessions, const std::string& id, std::optional<std::string> lang,
                                  const core::ToolContext& ctx = {});

}  // namespace lumanto::pdf::editor
