#pragma once
// What the core needs of the desktop layer. The shell implements it over Qt;
// tests implement it with a recorder, so every command runs headless.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace lumanto::core {

// One filter of a file dialog; extensions without the dot, "*" for any file.
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogRequest {
  enum class Mode { OpenFile, OpenFiles, Folder, Save };
  Mode mode = Mode::OpenFile;
  // nullopt: the system's default title.
  std::optional<std::string> title;
  std::optional<DialogFilter> filter;
  // Save dialogs only: the preset file name.
  std::string default_name;
  // Save dialogs only: added to a typed name without an extension before the
  // dialog checks whether the file exists (so its overwrite question covers
  // the final name). Empty: none.
  std::string default_suffix;
};

class Host {
 public:
  virtual ~Host() = default;

  // Sends an event to every window. Never blocks on the GUI thread and never
  // fails to the caller: a failed emission is dropped.
  virtual void emit(std::string_view event, const Json& payload) = 0;

  // Window operations by label ("splash", "main"). Each may be called from any
  // thread; the shell carries it to the GUI thread and waits for the outcome.
  virtual bool window_exists(std::string_view label) = 0;
  virtual Result<void> window_show(std::string_view label) = 0;
  virtual Result<void> window_hide(std::string_view label) = 0;
  virtual Result<void> window_focus(std::string_view label) = 0;
  virtual Result<void> window_unminimize(std::string_view label) = 0;
  virtual Result<void> window_maximize(std::string_view label) = 0;
  virtual Result<void> window_set_title(std::string_view label, std::string_view title) = 0;
  // Goes through the same close-request path as a user's close.
  virtual Result<void> window_close(std::string_view label) = 0;

  // Raises an exit request with this code.
  virtual void exit(int code) = 0;

  // Shows a native dialog (on the GUI thread) and waits for the user. Answers
  // the chosen paths as raw bytes in the dialog's order; empty when the user
  // cancelled or the dialog failed. Must not be called on the GUI thread.
  virtual std::vector<std::string> show_file_dialog(const DialogRequest& request) = 0;

  // Hands a URI to the system's default handler and waits for the launcher's
  // answer: "file://" URIs of absolute paths, or http(s)/mailto/tel addresses.
  virtual Result<void> open_uri(std::string_view uri) = 0;
};

}  // namespace lumanto::core
