// The PDF editor's commands of the bridge.
#include "commands/command_table.h"
#include "core/path_rules.h"
#include "pdf/editor/editor.h"

namespace lumanto::commands {

namespace {
using core::Result;
using pdf::editor::EditorSessions;
using Sessions = std::shared_ptr<EditorSessions>;

// A change answers null.
Result<Json> null_reply(Result<void> r) {
  // The error is passed on whole, not rebuilt from its text; r is a by-value copy, so it can be
  // moved from.
  if (!r) return core::fail(std::move(r.error()));
  return Json(nullptr);
}

// Use only in commands whose row lists the page spec: without it, an absent pageIndex would reach
// this read as null instead of being refused by the argument check.
std::uint64_t page_arg(const Args& args) { return args["pageIndex"].get<std::uint64_t>(); }

// Turns a function of (sessions, args) into a Handler. The closure copies the shared pointer,
// which keeps the session store alive as long as the command is in the table. The Context is
// dropped, so editor handlers written this way cannot reach the host or the runtime.
template <class F>
Handler with_sessions(const Sessions& sessions, F f) {
  return [sessions, f](Context&, const Args& args) { return f(*sessions, args); };
}
}  // namespace

// Fills the table with the editor commands, all working on the one session store. editor_open
// takes a path; the others name their session by sessionId. Apart from editor_set_typed they run
// on the blocking pool, because opening, saving, rendering and editing would otherwise hold a
// worker.
void register_editor_commands(CommandTable& table, std::shared_ptr<EditorSessions> sessions) {
  // Shared specs, copied into each row that needs them. Rows are checked in order, so with session
  // first a call lacking both sessionId and pageIndex is refused for sessionId.
  const ArgSpec session{"sessionId", ArgType::String};
  const ArgSpec page{"pageIndex", ArgType::Integer};
  table.add({"editor_open", {{"path", ArgType::String}},
             with_sessions(sessions,
                           [](EditorSessions& s, const Args& a) -> Result<Json> {
                             // A relative path would depend on the process's working directory, so
                             // it is refused before any session is opened.
                             if (auto ok = core::require_absolute_path(a.str("path")); !ok)
                               return core::fail(ok.error());
                             return pdf::editor::editor_open(s, a.str("path"));
                           }),
             Pool::Blocking});
  table.add({"editor_save", {session, {"outputPath", ArgType::String}},
             with_sessions(sessions,
                           [](EditorSessions& s, const Args& a) -> Result<Json> {
                             // Checked before the save, so a refused output path never reaches the
                             // session.
                             if (auto ok = core::require_absolute_path(a.str("outputPath")); !ok)
                               return core::fail(ok.error());
                             return null_reply(pdf::editor::editor_save(s, a.str("sessionId"), a.str("outputPath")));
                           }),
             Pool::Blocking});
  // Closing answers null whatever the id was; the reply carries no sign of whether such a session
  // was open.
  table.add({"editor_close", {session}, with_sessions(sessions, [](EditorSessions& s, const Args& a) -> Result<Json> {
               pdf::editor::editor_close(s, a.str("sessionId"));
               return Json(nullptr);
             }),
             Pool::Blocking});
  // Only a flag is set: the answer never waits for the session's work.
  table.add({"editor_set_typed", {session, {"typed", ArgType::Bool}},
             with_sessions(sessions,
                           [](EditorSessions& s, const Args& a) {
                             // The direct read as bool relies on the "typed" spec, which is
                             // required and of type Bool, so neither null nor another type gets
                             // this far.
                             return null_reply(
                                 pdf::editor::editor_set_typed(s, a.str("sessionId"), a["typed"].get<bool>()));
                           }),
             Pool::Worker});
  table.add({"editor_render_page", {session, page, {"scale", ArgType::Number}},
             with_sessions(sessions,
                           [](EditorSessions& s, const Args& a) {
                             // Any JSON number is accepted for the scale, so 2 and 1.5 both arrive
                             // as floats (2.0 and 1.5).
                             return pdf::editor::editor_render_page(s, a.str("sessionId"), page_arg(a),
                                                                    a["scale"].get<float>());
                           }),
             Pool::Blocking});
  table.add({"editor_text_objects", {session, page}, with_sessions(sessions, [](EditorSessions& s, const Args& a) {
               return pdf::editor::editor_text_objects(s, a.str("sessionId"), page_arg(a));
             }),
             Pool::Blocking});
  table.add({"editor_page_scan_info", {session, page}, with_sessions(sessions, [](EditorSessions& s, const Args& a) {
               return pdf::editor::editor_page_scan_info(s, a.str("sessionId"), page_arg(a));
             }),
             Pool::Blocking});
  // The edit is parsed during the argument check. The handler then borrows the finished record,
  // and its type must match what parse_text_edit returns or the cast throws. The text and shape
  // commands below follow the same pattern.
  table.add({"editor_apply_text_edit", {session, record_arg("edit", pdf::editor::parse_text_edit)},
             with_sessions(sessions,
                           [](EditorSessions& s, const Args& a) {
                             return null_reply(pdf::editor::editor_apply_text_edit(
                                 s, a.str("sessionId"), a.record<pdf::editor::TextEdit>("edit")));
                           }),
             Pool::Blocking});
  table.add({"editor_add_text", {session, record_arg("text", pdf::editor::parse_positioned_text)},
             with_sessions(sessions,
                           [](EditorSessions& s, const Args& a) {
                             return null_reply(pdf::editor::editor_add_text(
                                 s, a.str("sessionId"), a.record<pdf::editor::PositionedText>("text")));
                           }),
             Pool::Blocking});
  table.add({"editor_add_shape", {session, record_arg("shape", pdf::editor::parse_positioned_shape)},
             with_sessions(sessions,
                           [](EditorSessions& s, const Args& a) {
                             return null_reply(pdf::editor::editor_add_shape(
                                 s, a.str("sessionId"), a.record<pdf::editor::PositionedShape>("shape")));
                           }),
             Pool::Blocking});
  // The language may be absent or null; the handler then passes an empty optional and leaves the
  // choice to editor_run_ocr.
  table.add({"editor_run_ocr", {session, {"lang", ArgType::String, true}},
             with_sessions(sessions,
                           [](EditorSessions& s, const Args& a) {
                             return pdf::editor::editor_run_ocr(s, a.str("sessionId"), a.opt_str("lang"));
                           }),
             Pool::Blocking});
}

}  // namespace lumanto::commands
