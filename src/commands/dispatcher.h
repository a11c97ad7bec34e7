#pragma once
// The host's single entry for bridge calls: an exact name match against the
// command table, argument checks with the bridge's refusal texts, and the
// command run as a task on the runtime.
#include <any>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/host.h"
#include "core/json.h"
#include "core/json_types.h"
#include "core/runtime.h"

namespace lumanto::commands {

// The argument shapes and their check are core's (core/json_types.h).
using core::ArgType;
using core::type_mismatch;

struct ArgSpec {
  std::string key;
  ArgType type = ArgType::Any;
  // Absent or null is accepted (read as "none").
  bool optional = false;
  // Reads the value into its typed record, once: a failure's text is the
  // reader's description of the problem; the record reaches the handler whole
  // (Args::record). The value is the call's own: a reader may take parts of
  // it instead of copying them.
  std::function<core::Result<std::any>(Json&)> parse = {};
};

// An argument read by `parse` into a record of type T.
template <class T>
ArgSpec record_arg(std::string key, core::Result<T> (*parse)(const Json&), ArgType type = ArgType::Object) {
  return {std::move(key), type, false, [parse](const Json& value) -> core::Result<std::any> {
            auto record = parse(value);
            if (!record) return core::fail(record.error());
            return std::any(std::move(*record));
          }};
}

// The same with a reader that takes what it keeps out of the value.
template <class T>
ArgSpec record_arg(std::string key, core::Result<T> (*parse)(Json&), ArgType type = ArgType::Object) {
  return {std::move(key), type, false, [parse](Json& value) -> core::Result<std::any> {
            auto record = parse(value);
            if (!record) return core::fail(record.error());
            return std::any(std::move(*record));
          }};
}

// The arguments of one call after the bridge has checked them.
class Args {
 public:
  explicit Args(Json object, std::map<std::string, std::any, std::less<>> records = {})
      : object_(std::move(object)), records_(std::move(records)) {}
  // The value of a key, or null when it is absent.
  const Json& operator[](std::string_view key) const;
  bool has(std::string_view key) const;
  std::string str(std::string_view key) const;
  std::optional<std::string> opt_str(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::vector<std::string> strings(std::string_view key) const;
  const Json& object() const { return object_; }
  // The record that the key's ArgSpec parse read.
  template <class T>
  const T& record(std::string_view key) const {
    return std::any_cast<const T&>(records_.find(key)->second);
  }
  // Moves the record out, for a handler that hands a large one on whole;
  // nothing reads the arguments after their handler.
  template <class T>
  T take_record(std::string_view key) const {
    return std::move(std::any_cast<T&>(records_.find(key)->second));
  }

 private:
  Json object_;
  mutable std::map<std::string, std::any, std::less<>> records_;
};

// What every handler may use; a subsystem's own state is given to its
// commands when they are registered.
struct Context {
  core::Host& host;
  core::Runtime& runtime;
};

using Handler = std::function<core::Result<Json>(Context&, const Args&)>;

enum class Pool {
  Worker,
  // Outside programs, dialogs, conversions: file work.
  Blocking,
  // Calls that wait on a network peer: a pool of their own, so that a slow
  // service never holds the threads file work needs.
  Network,
};

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  Handler handler;
  // Commands that wait on outside programs, dialogs or the network never run
  // on a worker.
  Pool pool = Pool::Worker;
  // For network commands with a cap on how many run at once: they queue here
  // in order, holding no thread while they wait.
  std::shared_ptr<core::TaskLane> lane = nullptr;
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

// The arguments of a call read as its command's row says, in the row's
// order: the checked arguments with their records, or the bridge's refusal
// of the first that does not read. `repeated`: for an argument key, a key
// that its object (or one inside it) gave twice.
std::expected<Args, std::string> read_args(const Command& command, Json args,
                                           const std::map<std::string, std::string, std::less<>>& repeated = {});
// The largest argument text a call may carry, in UTF-8 bytes: a larger one is
// refused before it is read, so that no call holds the host for long.
inline constexpr std::size_t kMaxRequestBytes = 4u << 20;
std::string request_too_large_text(std::string_view command);
// A text with an unpaired UTF-16 surrogate is no Unicode: it is refused
// with this reason rather than read as no arguments.
inline constexpr std::string_view kLoneSurrogate =
    "el texto contiene un carácter UTF-16 sin pareja (sustituto suelto) y no es Unicode válido";

class Dispatcher {
 public:
  Dispatcher(CommandTable table, core::Host& host, core::Runtime& runtime);

  // Answers false for a name that is not in the table (the caller refuses the
  // call with not_found_text). Otherwise the command runs as a task and the
  // reply arrives on a runtime thread.
  bool dispatch(const std::string& name, Json args, Reply reply);

  // For callers that hold raw text: invalid JSON is treated as no arguments,
  // except for an unpaired surrogate (refused with kLoneSurrogate). A text
  // over kMaxRequestBytes is refused at once, unread.
  bool dispatch_text(const std::string& name, std::string_view args_json, Reply reply);

  // The runtime the commands run on, for a caller that reads a call's text
  // off its own thread.
  core::Runtime& runtime() { return context_.runtime; }

  const CommandTable& table() const { return table_; }

 private:
  // `repeated`: for an argument key, a key that its object (or one inside it)
  // gave twice.
  bool dispatch_checked(const std::string& name, Json args, std::map<std::string, std::string, std::less<>> repeated,
                        Reply reply);

  CommandTable table_;
  Context context_;
};

}  // namespace lumanto::commands
