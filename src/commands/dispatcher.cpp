/*
 * Turns a command name and its JSON arguments into a handler call on one of the runtime's pools,
 * and hands the outcome to a reply callback. Text requests are measured and parsed on the calling
 * thread, where repeated keys are noted. The posted task then checks the arguments against the
 * command's specs, parses the records and runs the handler. Tasks keep pointers to the dispatcher
 * and to the table's entry, so both must stay in place until the tasks have finished.
 */
#include "commands/dispatcher.h"

#include <set>

#include <fmt/format.h>

#include <exception>

#include "core/log.h"
#include "core/record_reader.h"

namespace lumanto::commands {

namespace {

// Callers receive a reference, so the null has to be a static: a temporary would be gone by the
// time they read it.
const Json& null_json() {
  static const Json kNull;
  return kNull;
}

}  // namespace

// A missing key and an explicit null look the same through this operator, and the typed getters
// below build on that.
const Json& Args::operator[](std::string_view key) const {
  if (!object_.is_object()) return null_json();
  auto it = object_.find(key);
  return it == object_.end() ? null_json() : *it;
}

bool Args::has(std::string_view key) const { return !(*this)[key].is_null(); }

// A missing key or a value of another type gives an empty string; opt_str is the getter that tells
// absence from an empty text.
std::string Args::str(std::string_view key) const {
  const Json& v = (*this)[key];
  return v.is_string() ? v.get<std::string>() : std::string();
}

std::optional<std::string> Args::opt_str(std::string_view key) const {
  const Json& v = (*this)[key];
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

bool Args::boolean(std::string_view key) const {
  const Json& v = (*this)[key];
  return v.is_boolean() && v.get<bool>();
}

// Items that are not strings are skipped without an error: ["a", 1, "b"] gives two entries.
std::vector<std::string> Args::strings(std::string_view key) const {
  std::vector<std::string> out;
  const Json& v = (*this)[key];
  if (!v.is_array()) return out;
  for (const auto& item : v)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

// The name is copied first because the command itself is moved into the table. Adding a name again
// replaces the earlier command.
void CommandTable::add(Command command) {
  std::string name = command.name;
  commands_.insert_or_assign(std::move(name), std::move(command));
}

// The pointer leads into the table itself, so it must not outlive the table.
const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(std::string(name));
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(commands_.size());
  for (const auto& [name, cmd] : commands_) out.push_back(name);
  return out;
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view why) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return invalid_arg_text(command, key,
                          fmt::format("command {} missing required key {}", command, key));
}

std::expected<Args, std::string> read_args(const Command& command, Json args,
                                           const std::map<std::string, std::string, std::less<>>& repeated) {
  // Keys are read in the table's order; the first bad one is refused.
  std::map<std::string, std::any, std::less<>> records;
  for (const ArgSpec& spec : command.args) {
    Json* value = nullptr;
    if (args.is_object()) {
      auto it = args.find(spec.key);
      if (it != args.end()) value = &*it;
    }
    // Optional arguments may be missing or null. A required one that is missing gets the
    // missing-key text, while a required null goes on to the type check, which decides whether the
    // spec's type admits it.
    if (value == nullptr || value->is_null()) {
      if (spec.optional) continue;
      if (value == nullptr) return std::unexpected(missing_key_text(command.name, spec.key));
    }
    if (auto why = type_mismatch(*value, spec.type))
      return std::unexpected(invalid_arg_text(command.name, spec.key, *why));
    if (spec.parse) {
      // Only arguments with a record parser refuse repeated inner keys; for the others the parsed
      // value stands as it is.
      if (auto dup = repeated.find(spec.key); dup != repeated.end())
        return std::unexpected(invalid_arg_text(command.name, spec.key, core::duplicate_field_text(dup->second)));
      auto record = spec.parse(*value);
      if (!record) return std::unexpected(invalid_arg_text(command.name, spec.key, record.error().text()));
      records.insert_or_assign(spec.key, std::move(*record));
    }
  }
  // Arguments that are not an object count as an empty one, which gets this far only when no
  // argument is required.
  return Args(args.is_object() ? std::move(args) : Json::object(), std::move(records));
}

std::string request_too_large_text(std::string_view command) {
  return fmt::format("La petición a {} supera el límite de {} MB y no se ha leído.", command, kMaxRequestBytes >> 20);
}

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The value of a \uXXXX escape at `at` (which points at the backslash), or -1.
long escape_at(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    if (!is_hex(text[i])) return -1;
    // OR-ing 0x20 folds upper case to lower, so 'D' becomes 'd' and gives 3 + 10 = 13. The test
    // against '9' is enough to tell digits from letters because is_hex has already passed.
    v = v * 16 + (text[i] <= '9' ? text[i] - '0' : (text[i] | 0x20) - 'a' + 10);
  }
  return v;
}

// Whether the JSON text escapes a surrogate without its pair (what
// JSON.stringify writes for a lone one).
bool has_lone_surrogate_escape(std::string_view text) {
  for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 2)) {
    const long v = escape_at(text, at);
    if (v < 0) continue;
    if (v >= 0xDC00 && v <= 0xDFFF) return true;
    if (v >= 0xD800 && v <= 0xDBFF) {
      const long low = escape_at(text, at + 6);
      if (low < 0xDC00 || low > 0xDFFF) return true;
      // Moves to the low half, and the loop's own step of two then passes it. Otherwise that half
      // would be met alone and reported.
      at += 6;
    }
  }
  return false;
}

}  // namespace

Dispatcher::Dispatcher(CommandTable table, core::Host& host, core::Runtime& runtime)
    : table_(std::move(table)), context_{host, runtime} {}

// False means only that the name is unknown, and the reply is then not called. A request that is
// too large or holds a lone surrogate is answered through the reply on the calling thread, before
// this returns.
bool Dispatcher::dispatch_text(const std::string& name, std::string_view args_json, Reply reply) {
  if (table_.find(name) == nullptr) return false;
  if (args_json.size() > kMaxRequestBytes) {
    reply(false, request_too_large_text(name));
    return true;
  }
  // A key given twice inside an argument's object is remembered, so that the
  // argument's record refuses it (the parsed value keeps only one of them).
  std::map<std::string, std::string, std::less<>> repeated;
  // One set of keys for each object still open, so the same key in two sibling objects is not a
  // repeat.
  std::vector<std::set<std::string>> open;
  std::string top_key;
  Json args = Json::parse(
      args_json,
      [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) open.emplace_back();
        if (event == Json::parse_event_t::object_end && !open.empty()) open.pop_back();
        if (event == Json::parse_event_t::key && !open.empty()) {
          std::string key = parsed.get<std::string>();
          if (depth == 1) top_key = key;
          // For {"request":{"id":1,"id":2}} the second "id" arrives at depth 2 and is stored under
          // "request". The first repeat found for an argument is kept, and repeats among the
          // top-level keys are not recorded.
          if (!open.back().insert(key).second && depth > 1) repeated.try_emplace(top_key, key);
        }
        // Returning false would make the parser drop the value.
        return true;
      },
      /*allow_exceptions=*/false);
  if (args.is_discarded()) {
    if (has_lone_surrogate_escape(args_json)) {
      // The parser stops at the bad escape, so top_key still holds the last argument it entered,
      // and the error can name it.
      reply(false, invalid_arg_text(name, top_key.empty() ? "args" : top_key, kLoneSurrogate));
      return true;
    }
    // Other unreadable text is treated as no arguments: a command with required keys then reports
    // the first one missing, and one without any still runs.
    args = Json::object();
  }
  return dispatch_checked(name, std::move(args), std::move(repeated), std::move(reply));
}

// For arguments that are already parsed: the size limit and the search for repeated keys belong to
// dispatch_text and do not apply here.
bool Dispatcher::dispatch(const std::string& name, Json args, Reply reply) {
  return dispatch_checked(name, std::move(args), {}, std::move(reply));
}

bool Dispatcher::dispatch_checked(const std::string& name, Json args,
                                  std::map<std::string, std::string, std::less<>> repeated, Reply reply) {
  const Command* command = table_.find(name);
  if (command == nullptr) return false;

  // The lambda is mutable because it moves its captures out when it runs, so it can be run only
  // once. Checking inside it keeps the record parsing off the calling thread.
  auto task = [this, command, args = std::move(args), repeated = std::move(repeated), reply = std::move(reply)]() mutable {
    auto checked = read_args(*command, std::move(args), repeated);
    if (!checked) {
      reply(false, std::move(checked.error()));
      return;
    }
    try {
      core::Result<Json> result = command->handler(context_, *checked);
      if (result)
        reply(true, std::move(*result));
      else
        reply(false, result.error().display());
    } catch (const std::exception& e) {
      // An exception must not escape into the pool's thread, so it is logged and answered as a
      // failure, and the caller is not left waiting.
      log::log_panic_text(fmt::format("command {}: {}", command->name, e.what()));
      reply(false, fmt::format("Error interno en {}: {}", command->name, e.what()));
    } catch (...) {
      log::log_panic_text(fmt::format("command {}: unknown exception", command->name));
      reply(false, fmt::format("Error interno en {}", command->name));
    }
  };
  // A lane takes precedence: the task is posted there and the command's pool is not consulted
  // here.
  if (command->lane) {
    command->lane->post(context_.runtime, std::move(task));
    return true;
  }
  switch (command->pool) {
    case Pool::Blocking: context_.runtime.spawn_blocking(std::move(task)); break;
    case Pool::Network: context_.runtime.spawn_network(std::move(task)); break;
    case Pool::Worker: context_.runtime.spawn(std::move(task)); break;
  }
  return true;
}

}  // namespace lumanto::commands
