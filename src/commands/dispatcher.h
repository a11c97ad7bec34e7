#pragma once
// The host's single entry for bridge calls: an exact name match against the
// command table, argument checks with the bridge's refusal texts, and the
// command run as a task on the runtime.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/host.h"
#include "core/json.h"
#include "core/runtime.h"

namespace lumanto::app {
struct AppState;
}

namespace lumanto::commands {

enum class ArgType { String, Bool, Number, Integer, Object, Array, StringArray, Any };

struct ArgSpec {
  std::string key;
  ArgType type = ArgType::Any;
  // Absent or null is accepted (read as "none").
  bool optional = false;
  // Further checks of the value (the fields of a request record); answers the
  // reader's description of the problem, or nothing when the value is good.
  std::function<std::optional<std::string>(const Json&)> check = {};
};

// The arguments of one call after the bridge has checked them.
class Args {
 public:
  explicit Args(Json object) : object_(std::move(object)) {}
  // The value of a key, or null when it is absent.
  const Json& operator[](std::string_view key) const;
  bool has(std::string_view key) const;
  std::string str(std::string_view key) const;
  std::optional<std::string> opt_str(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::vector<std::string> strings(std::string_view key) const;
  const Json& object() const { return object_; }

 private:
  Json object_;
};

struct Context {
  core::Host& host;
  core::Runtime& runtime;
  app::AppState& state;
};

using Handler = std::function<core::Result<Json>(Context&, const Args&)>;

enum class Pool { Worker, Blocking };

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  Handler handler;
  // Commands that wait on outside programs, dialogs or the network run on the
  // blocking pool so that they never hold a worker.
  Pool pool = Pool::Worker;
};

class CommandTable {
 public:
  void add(Command command);
  const Command* find(std::string_view name) const;
  std::size_t size() const { return commands_.size(); }
  std::vector<std::string> names() const;

 private:
  std::unordered_map<std::string, Command> commands_;
};

// ok == true: value is the reply. ok == false: value is the error text (a string).
using Reply = std::function<void(bool ok, Json value)>;

// The bridge's refusal texts.
std::string not_found_text(std::string_view name);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view why);
// The reader's description of a value that doesn't fit `type`, or nothing.
std::optional<std::string> type_mismatch(const Json& value, ArgType type);

class Dispatcher {
 public:
  Dispatcher(CommandTable table, core::Host& host, core::Runtime& runtime, app::AppState& state);

  // Answers false for a name that is not in the table (the caller refuses the
  // call with not_found_text). Otherwise the command runs as a task and the
  // reply arrives on a runtime thread.
  bool dispatch(const std::string& name, Json args, Reply reply);

  // For callers that hold raw text: invalid JSON is treated as no arguments.
  bool dispatch_text(const std::string& name, std::string_view args_json, Reply reply);

  const CommandTable& table() const { return table_; }

 private:
  CommandTable table_;
  Context context_;
};

}  // namespace lumanto::commands
