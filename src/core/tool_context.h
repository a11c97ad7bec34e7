#pragma once
// What a tool run may consult while it works: its cancel flag, the closing
// note, and what the program handed to it.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace lumanto::core {

class ChatClient;

struct ToolContext {
  // True once the job was cancelled; a running outside program is then ended.
  std::function<bool()> cancelled;
  // Takes the job's closing message in place of "Completado" (a result the
  // user should know about, such as an input kept as it was).
  std::function<void(std::string)> note;
  // When set, every outside run of this job gets this limit in place of its
  // own rule (a caller that knows the work must end sooner).
  std::chrono::milliseconds time_limit{0};
  // The chat-completion service, for the tools that ask the model.
  std::shared_ptr<ChatClient> chat;

  bool is_cancelled() const { return cancelled && cancelled(); }
};

}  // namespace lumanto::core
