#pragma once
// One editing session's state, the session map, and the working copy as the
// session reads and names it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "pdf/document.h"
#include "pdf/editor/editor.h"
#include "pdf/editor/messages.h"
#include "pdf/editor/page_frame.h"

namespace lumanto::pdf::editor {

// The working copy as the readers (text objects, scan information) see it:
// parsed once per version of the file rather than on every call. Calls on one
// session take its lock; the session map's lock is not held meanwhile.
struct WorkingCopyReader {
  std::mutex mutex;
  std::uint64_t version = ~std::uint64_t{0};
  std::optional<PdfDocument> document;  // none when the file doesn't load
  std::vector<PdfPage> pages;
};

// One session. Its id and paths never change once it is listed; the rest is
// behind its own lock, held through an edit's whole write, save the flags
// that the close check reads without waiting for that work.
struct EditorSessionState {
  std::string session_id;
  std::filesystem::path source_path;
  std::filesystem::path working_path;

  std::mutex mutex;
  PdfDocument document;
  std::vector<EditorOp> operations;
  std::uint64_t page_count = 0;
  float page_width_pt = 595;
  float page_height_pt = 842;
  std::vector<PageFrame> frames;  // one per page
  // Set while the OCR runs: changing commands wait for it. The flag ends
  // the run (its outside programs are killed, the copy put back).
  std::atomic<bool> ocr_running{false};
  std::atomic<bool> ocr_cancelled{false};
  // Raised on every write of the working copy.
  std::atomic<std::uint64_t> version{0};
  // The version last saved to a file (0: the file as opened).
  std::atomic<std::uint64_t> saved_version{0};
  // The screen holds typed text not yet applied.
  std::atomic<bool> typed{false};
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

using SessionHandle = std::shared_ptr<EditorSessionState>;

// The session map. Its lock is held only to find, add or drop an entry,
// never while a session works.
struct EditorSessions {
  std::mutex mutex;
  std::unordered_map<std::string, SessionHandle> map;
};

void insert_editor_session(EditorSessions& sessions, SessionHandle state);
// The session, or null; the caller takes its lock to use the record.
SessionHandle find_editor_session(EditorSessions& sessions, const std::string& id);
// Every listed session, for the close check and the shutdown.
std::vector<SessionHandle> all_editor_sessions(EditorSessions& sessions);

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

// A failed write into `folder` of a file as large as `sized_like`: said as a
// full disk, naming the folder, when that file system has no room for it (or
// the error says so); else the error as it came.
core::AppError write_failure(const std::string& text, const std::filesystem::path& folder,
                             const std::filesystem::path& sized_like);
// The same for the editor's own scratch folder, where the user's file is never
// at fault.
core::AppError scratch_write_failure(const std::string& text, const std::filesystem::path& working);

// The reply of editor_open and editor_run_ocr.
Json session_reply(const std::string& id, const std::filesystem::path& source, std::uint64_t page_count,
                   float width, float height);

}  // namespace lumanto::pdf::editor
