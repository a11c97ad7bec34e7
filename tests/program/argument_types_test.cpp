// The argument types of every command typed in ui/src/bridge/commands.ts
// against the host's readers: for each command, a value of each typed
// argument (and of each field inside it) is read by the host's reader, and a
// value of another type is refused as a type error. The types are read from
// the TypeScript source as it stands.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "program/wiring.h"
#include "support/temp_home.h"

namespace lumanto::program {
namespace {

namespace fs = std::filesystem;

// The TypeScript types the bridge's map is written with.
struct TsType {
  enum class Kind { String, Number, Boolean, Null, Undefined, Unknown, Literal, Array, Tuple, Object, Map, Union };
  struct Member;
  Kind kind = Kind::Unknown;
  std::string literal;
  std::vector<TsType> items;  // array element, tuple items, map value, union alternatives
  std::vector<Member> members;
};
struct TsType::Member {
  std::string name;
  bool optional = false;
  TsType type;
};
using Kind = TsType::Kind;

std::string read_source(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string without_comments(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i, 2) == "//") {
      i = s.find('\n', i);
      if (i == std::string_view::npos) break;
    } else if (s.substr(i, 2) == "/*") {
      auto end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The parts of `s` between `sep` at the outermost level of brackets.
std::vector<std::string_view> split_top(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '{' || c == '[' || c == '(' || c == '<') ++depth;
    if (c == '}' || c == ']' || c == ')' || (c == '>' && (i == 0 || s[i - 1] != '='))) --depth;
    if (c == sep && depth == 0) {
      out.push_back(trimmed(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  out.push_back(trimmed(s.substr(start)));
  return out;
}

// The declarations of one TypeScript file: interfaces and type aliases by name.
class TsFile {
 public:
  explicit TsFile(std::string text) : text_(without_comments(text)) {}

  // The body of `interface <name> … {…}` or the right side of `type <name> = …;`.
  std::optional<std::string_view> declaration(std::string_view name, bool& is_interface) const {
    std::string_view t = text_;
    for (std::string_view head : {"interface ", "type "}) {
      for (std::size_t at = t.find(head); at != std::string_view::npos; at = t.find(head, at + 1)) {
        auto rest = t.substr(at + head.size());
        if (!rest.starts_with(name)) continue;
        auto after = rest.substr(name.size());
        if (after.empty() || (std::isalnum(static_cast<unsigned char>(after[0])) || after[0] == '_')) continue;
        is_interface = head == "interface ";
        if (is_interface) {
          auto open = after.find('{');
          return braced(after.substr(open));
        }
        auto eq = after.find('=');
        auto end = after.find(";\n", eq);
        return trimmed(after.substr(eq + 1, end - eq - 1));
      }
    }
    return std::nullopt;
  }

  TsType parse(std::string_view s) const {
    s = trimmed(s);
    auto alternatives = split_top(s, '|');
    if (alternatives.size() > 1) {
      TsType u{Kind::Union};
      for (auto a : alternatives)
        if (!a.empty()) u.items.push_back(parse(a));
      return u;
    }
    if (s.ends_with("[]")) return {Kind::Array, {}, {parse(s.substr(0, s.size() - 2))}};
    if (s.starts_with("(") && s.ends_with(")")) return parse(s.substr(1, s.size() - 2));
    if (s.starts_with("[")) {
      TsType t{Kind::Tuple};
      for (auto item : split_top(s.substr(1, s.size() - 2), ',')) t.items.push_back(parse(item));
      return t;
    }
    if (s.starts_with("{")) return object(s.substr(1, s.size() - 2));
    if (s.starts_with("'") || s.starts_with("\"")) return {Kind::Literal, std::string(s.substr(1, s.size() - 2))};
    if (s.starts_with("Record<")) {
      auto parts = split_top(s.substr(7, s.size() - 8), ',');
      return {Kind::Map, {}, {parse(parts.at(1))}};
    }
    if (s == "string") return {Kind::String};
    if (s == "number") return {Kind::Number};
    if (s == "boolean") return {Kind::Boolean};
    if (s == "null") return {Kind::Null};
    if (s == "undefined") return {Kind::Undefined};
    if (s == "unknown") return {Kind::Unknown};
    bool is_interface = false;
    auto decl = declaration(s, is_interface);
    if (!decl) {
      ADD_FAILURE() << "a type the test does not read: " << s;
      return {Kind::Unknown};
    }
    TsType t = is_interface ? object(*decl) : parse(*decl);
    if (is_interface) add_base_members(s, t);
    return t;
  }

  // `name: Command<Args, Reply>` of the Commands map: name and Args.
  std::vector<std::pair<std::string, TsType>> commands() const {
    bool is_interface = false;
    auto body = declaration("Commands", is_interface);
    std::vector<std::pair<std::string, TsType>> out;
    if (!body) return out;
    for (auto member : split_top(*body, ';')) {
      auto colon = member.find(':');
      if (colon == std::string_view::npos) continue;
      auto type = trimmed(member.substr(colon + 1));
      if (!type.starts_with("Command<")) continue;
      auto params = split_top(type.substr(8, type.size() - 9), ',');
      out.emplace_back(std::string(trimmed(member.substr(0, colon))), parse(params.at(0)));
    }
    return out;
  }

 private:
  static std::string_view braced(std::string_view s) {
    int depth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '{') ++depth;
      if (s[i] == '}' && --depth == 0) return s.substr(1, i - 1);
    }
    return s;
  }

  TsType object(std::string_view body) const {
    TsType t{Kind::Object};
    for (auto member : split_top(body, ';')) {
      for (auto part : split_top(member, ',')) {
        if (part.empty() || part.starts_with("[")) continue;  // index signatures: any other key
        auto colon = part.find(':');
        std::string_view name = trimmed(part.substr(0, colon));
        bool optional = name.ends_with("?");
        if (optional) name.remove_suffix(1);
        t.members.push_back({std::string(name), optional, parse(part.substr(colon + 1))});
      }
    }
    return t;
  }

  // The members of the interfaces that `name` extends.
  void add_base_members(std::string_view name, TsType& t) const {
    const std::string head = "interface " + std::string(name) + " extends ";
    auto at = text_.find(head);
    if (at == std::string::npos) return;
    auto bases = std::string_view(text_).substr(at + head.size());
    bases = bases.substr(0, bases.find('{'));
    for (auto base : split_top(bases, ',')) {
      TsType b = parse(base);
      t.members.insert(t.members.end(), b.members.begin(), b.members.end());
    }
  }

  std::string text_;
};

// What the typed interface sends for a type (the first alternative that is
// a value, every member of a record).
Json sample(const TsType& t) {
  switch (t.kind) {
    case Kind::String: return "x";
    case Kind::Number: return 1;
    case Kind::Boolean: return true;
    case Kind::Literal: return t.literal;
    case Kind::Null:
    case Kind::Undefined: return nullptr;
    case Kind::Unknown: return Json::object();
    case Kind::Array: return Json::array({sample(t.items[0])});
    case Kind::Tuple: {
      Json a = Json::array();
      for (const auto& item : t.items) a.push_back(sample(item));
      return a;
    }
    case Kind::Map: return Json::object({{"k", sample(t.items[0])}});
    case Kind::Object: {
      Json o = Json::object();
      for (const auto& m : t.members) o[m.name] = sample(m.type);
      return o;
    }
    case Kind::Union:
      for (const auto& a : t.items)
        if (a.kind != Kind::Null && a.kind != Kind::Undefined) return sample(a);
      return nullptr;
  }
  return nullptr;
}

bool fits(const TsType& t, const Json& v) {
  switch (t.kind) {
    case Kind::String: return v.is_string();
    case Kind::Number: return v.is_number();
    case Kind::Boolean: return v.is_boolean();
    case Kind::Literal: return v == t.literal;
    case Kind::Null:
    case Kind::Undefined: return v.is_null();
    case Kind::Unknown: return true;
    case Kind::Array:
    case Kind::Tuple: return v.is_array();
    case Kind::Map:
    case Kind::Object: return v.is_object();
    case Kind::Union:
      for (const auto& a : t.items)
        if (fits(a, v)) return true;
      return false;
  }
  return false;
}

// A value of another type: an object for a list, a number for a text, a
// text for a number or a record.
std::optional<Json> wrong(const TsType& t) {
  const Json candidates[] = {Json::object({{"k", 1}}), 5, "x", true};
  for (const Json& c : candidates)
    if (!fits(t, c)) return c;
  return std::nullopt;
}

// One place in an argument's value: the keys and indexes down to it, and its type.
struct Place {
  std::vector<Json> path;  // strings: keys; numbers: indexes
  TsType type;
};

void places(const TsType& t, std::vector<Json>& path, std::vector<Place>& out) {
  out.push_back({path, t});
  const TsType* inner = &t;
  if (t.kind == Kind::Union)
    for (const auto& a : t.items)
      if (a.kind != Kind::Null && a.kind != Kind::Undefined) {
        inner = &a;
        break;
      }
  if (inner->kind == Kind::Object)
    for (const auto& m : inner->members) {
      path.push_back(m.name);
      places(m.type, path, out);
      path.pop_back();
    }
  if (inner->kind == Kind::Array || inner->kind == Kind::Tuple)
    for (std::size_t i = 0; i < (inner->kind == Kind::Array ? 1 : inner->items.size()); ++i) {
      path.push_back(i);
      places(inner->items[inner->kind == Kind::Array ? 0 : i], path, out);
      path.pop_back();
    }
}

Json& at(Json& v, const std::vector<Json>& path) {
  Json* p = &v;
  for (const Json& step : path) p = step.is_string() ? &(*p)[step.get<std::string>()] : &(*p)[step.get<std::size_t>()];
  return *p;
}

std::string path_text(const std::vector<Json>& path) {
  std::string out;
  for (const Json& step : path) out += step.is_string() ? "." + step.get<std::string>() : "[" + step.dump() + "]";
  return out;
}

struct HostTable {
  testkit::TempHome home;
  core::Runtime runtime;
  ProgramState state{runtime};
  commands::CommandTable table = build_command_table(state);
};

std::string outcome(const commands::Command& command, const Json& args) {
  auto read = commands::read_args(command, args);
  return read ? "read" : read.error();
}

TEST(ArgumentTypes, EveryTypedArgumentIsReadAndAnotherTypeRefused) {
  const TsFile file(read_source(testkit::source_dir() / "ui" / "src" / "bridge" / "commands.ts"));
  const auto typed = file.commands();
  ASSERT_GT(typed.size(), 50u);
  HostTable host;
  for (const auto& [name, args_type] : typed) {
    const commands::Command* command = host.table.find(name);
    ASSERT_NE(command, nullptr) << name << " is typed but unknown to the host";
    const Json args = sample(args_type);
    const Json given = args.is_null() ? Json::object() : args;
    EXPECT_EQ(outcome(*command, given), "read") << name << " " << given.dump();
    if (args.is_null()) continue;

    std::vector<Json> path;
    std::vector<Place> all;
    places(args_type, path, all);
    for (const Place& place : all) {
      if (place.path.empty()) continue;
      // A value that may be left out or null is accepted so.
      if (fits(place.type, nullptr)) {
        Json with_null = given;
        at(with_null, place.path) = nullptr;
        EXPECT_EQ(outcome(*command, with_null), "read") << name << path_text(place.path) << " = null";
      }
      auto other = wrong(place.type);
      if (!other) continue;
      Json bad = given;
      at(bad, place.path) = *other;
      const std::string refused = outcome(*command, bad);
      const std::string key = place.path[0].get<std::string>();
      const std::string head = "invalid args `" + key + "` for command `" + name + "`: invalid type: ";
      EXPECT_TRUE(refused.starts_with(head)) << name << path_text(place.path) << " = " << other->dump()
                                             << " answered: " << refused;
    }
  }
}

TEST(ArgumentTypes, ReadsTheTypesItChecks) {
  const TsFile file(
      "type NoArgs = undefined;\ninterface Base { id: string }\n"
      "export interface Rec extends Base { n?: number | null; c: [number, number]; m: 'a' | \"b\"; l: string[];\n"
      "  /** the tags */ t: Record<string, unknown>; [key: string]: unknown; }\n"
      "export type Alias = Rec | null;\n"
      "export interface Commands {\n  one: Command<{ r: Alias; f?: boolean }, Done>;\n"
      "  // two: Command<NoArgs, Done>;\n  three: Command<\n    NoArgs,\n    string\n  >;\n}\n");
  const auto commands = file.commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].first, "one");
  EXPECT_EQ(commands[1].first, "three");
  EXPECT_EQ(sample(commands[0].second),
            Json::parse(R"({"r":{"n":1,"c":[1,1],"m":"a","l":["x"],"t":{"k":{}},"id":"x"},"f":true})"));
  EXPECT_TRUE(sample(commands[1].second).is_null());
  std::vector<Json> path;
  std::vector<Place> all;
  places(commands[0].second, path, all);
  std::vector<std::string> seen;
  for (const auto& p : all) seen.push_back(path_text(p.path) + (wrong(p.type) ? " " + wrong(p.type)->dump() : ""));
  EXPECT_EQ(seen, (std::vector<std::string>{" 5", ".r 5", ".r.n {\"k\":1}", ".r.c {\"k\":1}", ".r.c[0] {\"k\":1}",
                                            ".r.c[1] {\"k\":1}", ".r.m {\"k\":1}", ".r.l {\"k\":1}",
                                            ".r.l[0] {\"k\":1}", ".r.t 5", ".r.id {\"k\":1}", ".f {\"k\":1}"}));
}

}  // namespace
}  // namespace lumanto::program
