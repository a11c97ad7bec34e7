/*
 * Reads JSON by two routes: through the library's parser into values that are then checked,
 * described or read as records, and through a strict cursor over raw text that places its errors
 * by line and column. The cursor's methods share pos_, depth_ and first_: begin_object or
 * begin_array opens a container, next_key or next_element comes before each value, and the call
 * that meets the closing bracket also leaves the container. Both routes can end in values with
 * sorted keys, built anew or rearranged in place.
 */
#include "core/json_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>

#include "core/text.h"

namespace lumanto::core {

namespace {
// Thrown from the parse callback to stop the parser at once. It does not derive from
// Json::exception, so the two catch clauses tell a repeated key from a syntax error.
struct DuplicateKey {
  std::string key;
};
}  // namespace

Result<Json> parse_json_unique_keys(std::string_view text) {
  // One set is enough because keys at depth 1 belong to the outermost object; objects inside a
  // top-level array report theirs at depth 2.
  std::set<std::string> keys;
  try {
    return Json::parse(text, [&](int depth, Json::parse_event_t event, Json& parsed) {
      if (event == Json::parse_event_t::key && depth == 1) {
        auto key = parsed.get<std::string>();
        if (!keys.insert(key).second) throw DuplicateKey{key};
      }
      return true;
    });
  } catch (const DuplicateKey& d) {
    return fail(AppError::msg(fmt::format("duplicate field `{}`", d.key)));
  } catch (const Json::exception& e) {
    return fail(AppError::msg(e.what()));
  }
}

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::string: return fmt::format("string {}", v.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}


namespace {
std::string_view expected(ArgType type) {
  switch (type) {
    case ArgType::String: return "a string";
    case ArgType::Bool: return "a boolean";
    case ArgType::Number: return "f64";
    case ArgType::Integer: return "u32";
    case ArgType::Object: return "a map";
    case ArgType::Array: return "a sequence";
    case ArgType::StringArray: return "a sequence";
    case ArgType::Any: return "any value";
  }
  return "any value";
}
}  // namespace

std::optional<std::string> type_mismatch(const Json& v, ArgType type) {
  bool good = false;
  switch (type) {
    case ArgType::String: good = v.is_string(); break;
    case ArgType::Bool: good = v.is_boolean(); break;
    case ArgType::Number: good = v.is_number(); break;
    case ArgType::Integer:
      // The parser stores 5 as unsigned, but a value built in code may hold it as signed, so both
      // kinds are accepted. -5 falls through to the invalid type message.
      good = v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
      // A negative number never gets as far as the unsigned read, so it can't wrap. 4294967295
      // passes, and 4294967296 is reported as an invalid value.
      if (good && v.get<std::uint64_t>() > 0xffffffffull)
        return fmt::format("invalid value: integer `{}`, expected u32", v.get<std::uint64_t>());
      break;
    case ArgType::Object: good = v.is_object(); break;
    case ArgType::Array: good = v.is_array(); break;
    case ArgType::StringArray:
      if (!v.is_array()) break;
      // The first item that isn't a string decides the message: ["a",5] gives "invalid type:
      // integer `5`, expected a string". An empty array passes.
      for (const auto& item : v)
        if (!item.is_string())
          return fmt::format("invalid type: {}, expected a string", describe_json_value(item));
      good = true;
      break;
    case ArgType::Any: good = true; break;
  }
  if (good) return std::nullopt;
  return fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected(type));
}

}  // namespace lumanto::core

// ---- The strict text reader ----

namespace lumanto::core {

namespace {
// An object of these members in byte order of their keys; of a repeated key
// the last one stays.
SortedJson sorted_object(std::vector<std::pair<std::string, SortedJson>> members) {
  // The sort must be stable, since the loop below takes the last of equal neighbours as the last
  // one written. Members b:1, a:2, b:3 become a:2, b:1, b:3, and b:1 is then dropped.
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  SortedJson out = SortedJson::object();
  // The ordered map is a vector of pairs, so appending straight to it avoids the key search of a
  // keyed insert. That works only because the loop drops repeats itself.
  auto& map = out.get_ref<SortedJson::object_t&>();
  map.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
    map.emplace_back(std::move(members[i].first), std::move(members[i].second));
  }
  return out;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// White space is consumed for good, but the byte returned is not. A NUL byte in the text also
// gives '\0', so callers ask at_end() to tell the two apart.
char JsonTextReader::peek() {
  while (pos_ < text_.size() && is_json_space(text_[pos_])) ++pos_;
  return at_end() ? '\0' : text_[pos_];
}

AppError JsonTextReader::error_at(std::string_view message, std::size_t consumed) const {
  consumed = std::min(consumed, text_.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i)
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  return AppError::msg(fmt::format("{} at line {} column {}", message, line, consumed - line_start));
}

// Names the last byte consumed, where error_peeked names the next one. Straight after a line break
// the column is 0.
AppError JsonTextReader::error(std::string_view message) const { return error_at(message, pos_); }

AppError JsonTextReader::error_peeked(std::string_view message) const { return error_at(message, pos_ + 1); }

Result<void> JsonTextReader::expect_end() {
  peek();
  if (!at_end()) return fail(error_peeked("trailing characters"));
  return {};
}

Result<void> JsonTextReader::enter() {
  // The caller has already consumed the bracket. With the limit at 127 the 128th open container
  // fails, which also bounds the recursion in read_value.
  if (++depth_ > kJsonNestingLimit) return fail(error("recursion limit exceeded"));
  first_.push_back(true);
  return {};
}

// Must pair with a successful enter(), as it takes back both the depth and the first_ entry.
void JsonTextReader::leave() {
  --depth_;
  first_.pop_back();
}

Result<void> JsonTextReader::begin_object() {
  if (peek() != '{') return fail(error_peeked("expected value"));
  ++pos_;
  return enter();
}

Result<void> JsonTextReader::begin_array() {
  if (peek() != '[') return fail(error_peeked("expected value"));
  ++pos_;
  return enter();
}

// Needs an object opened by begin_object, because first_.back() describes the innermost container.
// The caller must read or skip the value before calling again, or that value is met where a comma
// is expected.
Result<std::optional<std::string>> JsonTextReader::next_key() {
  char c = peek();
  if (at_end()) return fail(error("EOF while parsing an object"));
  if (c == '}') {
    ++pos_;
    leave();
    return std::optional<std::string>{};
  }
  // A comma is needed only from the second member on. {"a":1,} stops at the brace with "trailing
  // comma", while {,} fails the key test below.
  if (!first_.back()) {
    if (c != ',') return fail(error_peeked("expected `,` or `}`"));
    ++pos_;
    c = peek();
    if (at_end()) return fail(error("EOF while parsing a value"));
    if (c == '}') return fail(error_peeked("trailing comma"));
  }
  first_.back() = false;
  if (c != '"') return fail(error_peeked("key must be a string"));
  auto key = read_string();
  if (!key) return fail(key.error());
  c = peek();
  if (at_end()) return fail(error("EOF while parsing an object"));
  if (c != ':') return fail(error_peeked("expected `:`"));
  ++pos_;
  return std::optional<std::string>(std::move(*key));
}

Result<bool> JsonTextReader::next_element() {
  char c = peek();
  if (at_end()) return fail(error("EOF while parsing a list"));
  if (c == ']') {
    ++pos_;
    leave();
    return false;
  }
  if (!first_.back()) {
    if (c != ',') return fail(error_peeked("expected `,` or `]`"));
    ++pos_;
    c = peek();
    if (at_end()) return fail(error("EOF while parsing a value"));
    if (c == ']') return fail(error_peeked("trailing comma"));
  }
  // The element itself isn't looked at, so [,1] returns true here and the read that follows
  // reports "expected value".
  first_.back() = false;
  return true;
}

// For callers that know how many elements they want. A further element is an error placed on its
// first byte, after the comma.
Result<void> JsonTextReader::end_array() {
  char c = peek();
  if (at_end()) return fail(error("EOF while parsing a list"));
  if (c == ']') {
    ++pos_;
    leave();
    return {};
  }
  if (c == ',') {
    ++pos_;
    if (peek() == ']' && !at_end()) return fail(error_peeked("trailing comma"));
  }
  return fail(error_peeked("trailing characters"));
}

Result<std::string> JsonTextReader::read_string() {
  if (peek() != '"') return fail(error_peeked("expected value"));
  ++pos_;
  std::string out;
  for (;;) {
    std::size_t start = pos_;
    while (pos_ < text_.size()) {
      // Without the cast, a signed char would make UTF-8 bytes negative and so below 0x20, and
      // they would be refused as control characters.
      auto b = static_cast<unsigned char>(text_[pos_]);
      if (b == '"' || b == '\\' || b < 0x20) break;
      ++pos_;
    }
    out.append(text_.substr(start, pos_ - start));
    if (at_end()) return fail(error("EOF while parsing a string"));
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c != '\\') return fail(error_peeked("control character (\\u0000-\\u001F) found while parsing a string"));
    ++pos_;
    if (at_end()) return fail(error("EOF while parsing a string"));
    char e = text_[pos_];
    ++pos_;
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        // Reads four hex digits and leaves pos_ after them, so 00e9 gives 0xE9. With fewer than
        // four bytes left, the error is placed at the end of the text.
        auto hex4 = [&]() -> Result<char32_t> {
          if (pos_ + 4 > text_.size()) {
            pos_ = text_.size();
            return fail(error("EOF while parsing a string"));
          }
          char32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            int h = hex_value(text_[pos_]);
            if (h < 0) return fail(error_peeked("invalid escape"));
            v = v * 16 + static_cast<char32_t>(h);
            ++pos_;
          }
          return v;
        };
        auto cp = hex4();
        if (!cp) return fail(cp.error());
        if (*cp >= 0xDC00 && *cp <= 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
        if (*cp >= 0xD800 && *cp <= 0xDBFF) {
          if (pos_ + 2 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
            return fail(error("unexpected end of hex escape"));
          pos_ += 2;
          auto low = hex4();
          if (!low) return fail(low.error());
          if (*low < 0xDC00 || *low > 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
          *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        core::append_utf8(out, *cp);
        break;
      }
      default:
        // The escape letter is already consumed, so stepping back lets error_peeked name it.
        --pos_;
        return fail(error_peeked("invalid escape"));
    }
  }
}

// What follows the word isn't examined: nullx reads as null and leaves the x unread.
Result<void> JsonTextReader::read_literal(std::string_view word) {
  for (char w : word) {
    if (at_end()) return fail(error("EOF while parsing a value"));
    if (text_[pos_] != w) return fail(error_peeked("expected ident"));
    ++pos_;
  }
  return {};
}

// Expects pos_ on a minus or a digit, which read_scalar has checked. The text is walked by JSON's
// grammar before it is converted, because from_chars alone would take 01 whole; here the 0 is read
// and the 1 left.
Result<SortedJson> JsonTextReader::read_number() {
  std::size_t start = pos_;
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (at_end()) return fail(error("EOF while parsing a value"));
  if (!is_digit(text_[pos_])) return fail(error_peeked("invalid number"));
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  bool integer = true;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    integer = false;
    ++pos_;
    if (at_end()) return fail(error("EOF while parsing a value"));
    if (!is_digit(text_[pos_])) return fail(error_peeked("invalid number"));
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integer = false;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (at_end()) return fail(error("EOF while parsing a value"));
    if (!is_digit(text_[pos_])) return fail(error_peeked("invalid number"));
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  // Integers keep full 64-bit precision, signed when negative and unsigned otherwise. One that
  // doesn't fit, such as 18446744073709551616, falls through and is read as a double.
  if (integer) {
    if (negative) {
      std::int64_t v = 0;
      auto r = std::from_chars(first, last, v);
      if (r.ec == std::errc() && r.ptr == last) return SortedJson(v);
    } else {
      std::uint64_t v = 0;
      auto r = std::from_chars(first, last, v);
      if (r.ec == std::errc() && r.ptr == last) return SortedJson(v);
    }
  }
  double d = 0;
  auto r = std::from_chars(first, last, d);
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; only overflow is refused.
    std::string copy(first, last);
    // from_chars reports both range failures alike, and strtod tells them apart; it needs the
    // NUL-terminated copy. 1e999 gives infinity and fails, while 1e-999 gives zero and is kept.
    double approx = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(approx)) return fail(error("number out of range"));
    return SortedJson(approx);
  }
  if (r.ec != std::errc()) return fail(error("invalid number"));
  return SortedJson(d);
}

Result<SortedJson> JsonTextReader::read_scalar() {
  char c = peek();
  if (at_end()) return fail(error("EOF while parsing a value"));
  switch (c) {
    case 'n':
      if (auto r = read_literal("null"); !r) return fail(r.error());
      return SortedJson(nullptr);
    case 't':
      if (auto r = read_literal("true"); !r) return fail(r.error());
      return SortedJson(true);
    case 'f':
      if (auto r = read_literal("false"); !r) return fail(r.error());
      return SortedJson(false);
    case '"': {
      auto s = read_string();
      if (!s) return fail(s.error());
      return SortedJson(std::move(*s));
    }
    default:
      if (c == '-' || is_digit(c)) return read_number();
      return fail(error_peeked("expected value"));
  }
}

// Calls itself for each member or element, with enter() limiting the depth. Members are gathered
// first and sorted once at the closing brace, so a repeated key isn't an error here: the last
// value wins.
Result<SortedJson> JsonTextReader::read_value() {
  char c = peek();
  if (at_end()) return fail(error("EOF while parsing a value"));
  if (c == '{') {
    if (auto r = begin_object(); !r) return fail(r.error());
    std::vector<std::pair<std::string, SortedJson>> members;
    for (;;) {
      auto key = next_key();
      if (!key) return fail(key.error());
      if (!*key) return sorted_object(std::move(members));
      auto value = read_value();
      if (!value) return fail(value.error());
      members.emplace_back(std::move(**key), std::move(*value));
    }
  }
  if (c == '[') {
    if (auto r = begin_array(); !r) return fail(r.error());
    SortedJson array = SortedJson::array();
    for (;;) {
      auto more = next_element();
      if (!more) return fail(more.error());
      if (!*more) return array;
      auto value = read_value();
      if (!value) return fail(value.error());
      array.push_back(std::move(*value));
    }
  }
  return read_scalar();
}

// Keeps its own stack instead of calling enter(), so depth_ and first_ are unchanged on return and
// kJsonNestingLimit isn't applied. Each pass reads a value if one is due, then a closing bracket
// or the lead-in to the next value. For {"a":[1]} it opens the object and takes the key, opens the
// array, reads 1 and closes the array, then closes the object.
Result<void> JsonTextReader::skip_value() {
  // Open containers as '}' or ']', each with whether it has had an element.
  struct Open {
    char close;
    bool first;
  };
  std::vector<Open> open;
  bool want_value = true;
  for (;;) {
    if (want_value) {
      char c = peek();
      if (at_end()) return fail(error("EOF while parsing a value"));
      if (c == '{' || c == '[') {
        ++pos_;
        open.push_back({c == '{' ? '}' : ']', true});
      } else if (c == '"') {
        if (auto s = read_string(); !s) return fail(s.error());
      } else if (auto v = read_scalar(); !v) {
        return fail(v.error());
      }
      want_value = false;
    }
    if (open.empty()) return {};
    // The reference holds for this pass only, as the stack can grow at the start of the next.
    Open& top = open.back();
    bool object = top.close == '}';
    char c = peek();
    if (at_end()) return fail(error(object ? "EOF while parsing an object" : "EOF while parsing a list"));
    if (c == top.close) {
      ++pos_;
      open.pop_back();
      // The closed container was itself a value of the one around it, so no new value is due yet.
      continue;
    }
    if (!top.first) {
      if (c != ',') return fail(error_peeked(object ? "expected `,` or `}`" : "expected `,` or `]`"));
      ++pos_;
      c = peek();
      if (at_end()) return fail(error("EOF while parsing a value"));
      if (c == top.close) return fail(error_peeked("trailing comma"));
    }
    top.first = false;
    if (object) {
      if (c != '"') return fail(error_peeked("key must be a string"));
      if (auto k = read_string(); !k) return fail(k.error());
      c = peek();
      if (at_end()) return fail(error("EOF while parsing an object"));
      if (c != ':') return fail(error_peeked("expected `:`"));
      ++pos_;
    }
    want_value = true;
  }
}

// A container is left unread with pos_ on its bracket, while a scalar is consumed, so an error()
// made afterwards is placed at the scalar's end. A malformed scalar gives its own error instead of
// a description.
Result<std::string> JsonTextReader::describe_next() {
  char c = peek();
  if (at_end()) return fail(error("EOF while parsing a value"));
  if (c == '{') return std::string("map");
  if (c == '[') return std::string("sequence");
  auto v = read_scalar();
  if (!v) return fail(v.error());
  return describe_json_value(*v);
}

// ---- Records from parsed values ----

Result<std::vector<const Json*>> read_record_fields(const Json& value, std::string_view record,
                                                    std::span<const RecordField> fields) {
  // The pointers lead into value, so they must not be used after value is changed or destroyed.
  // They stand in the order of fields, whatever the input order.
  std::vector<const Json*> out(fields.size(), nullptr);
  auto check = [&](std::size_t i, const Json& v) -> Result<void> {
    // Null isn't text, so an optional text field may be left out but not given as null.
    if (fields[i].text && !v.is_string())
      return fail(AppError::msg(fmt::format("invalid type: {}, expected a string", describe_json_value(v))));
    out[i] = &v;
    return {};
  };
  if (value.is_object()) {
    std::vector<std::pair<std::string_view, const Json*>> members;
    members.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &*it);
    // Sorting fixes which error is reported first: with wrong types under both b and a, a is named
    // whatever order they were written in.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, v] : members)
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == key) {
          if (auto r = check(i, *v); !r) return fail(r.error());
          break;
        }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && out[i] == nullptr)
        return fail(AppError::msg(fmt::format("missing field `{}`", fields[i].name)));
    return out;
  }
  if (value.is_array()) {
    std::size_t n = value.size();
    std::size_t needed = 0;
    // Ends as the position after the last required field, since array elements can only be left
    // off at the end. Required, optional, required gives 3; required, optional gives 1.
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required) needed = i + 1;
    // Elements are checked before the length, so [5] for two text fields reports the integer, not
    // the length.
    for (std::size_t i = 0; i < std::min(n, fields.size()); ++i)
      if (auto r = check(i, value[i]); !r) return fail(r.error());
    if (n < needed)
      return fail(AppError::msg(fmt::format("invalid length {}, expected struct {} with {} element{}", n, record,
                                            fields.size(), fields.size() == 1 ? "" : "s")));
    if (n > fields.size())
      return fail(AppError::msg(fmt::format("invalid length {}, expected fewer elements in array", n)));
    return out;
  }
  return fail(AppError::msg(fmt::format("invalid type: {}, expected struct {}", describe_json_value(value), record)));
}

// Copies the tree and leaves value untouched. Only containers count as levels: with limit 2, [[1]]
// passes and [[[1]]] fails.
Result<SortedJson> sorted_json(const Json& value, std::size_t level, std::size_t limit) {
  if (value.is_object() || value.is_array()) {
    if (level > limit) return fail(AppError::msg("recursion limit exceeded"));
    if (value.is_array()) {
      SortedJson out = SortedJson::array();
      for (const auto& item : value) {
        auto v = sorted_json(item, level + 1, limit);
        if (!v) return v;
        out.push_back(std::move(*v));
      }
      return out;
    }
    std::vector<std::pair<std::string, SortedJson>> members;
    members.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) {
      auto v = sorted_json(*it, level + 1, limit);
      if (!v) return v;
      members.emplace_back(it.key(), std::move(*v));
    }
    return sorted_object(std::move(members));
  }
  return SortedJson(value);
}

namespace {
// Sorts children before their parent and returns on the first failure, when members visited
// earlier may already be rearranged.
Result<void> sort_in_place(Json& value, std::size_t level, std::size_t limit) {
  if (!value.is_object() && !value.is_array()) return {};
  if (level > limit) return fail(AppError::msg("recursion limit exceeded"));
  if (value.is_array()) {
    for (auto& item : value)
      if (auto r = sort_in_place(item, level + 1, limit); !r) return r;
    return {};
  }
  auto& map = value.get_ref<Json::object_t&>();
  bool in_order = true;
  const std::string* previous = nullptr;
  for (auto& [key, member] : map) {
    if (auto r = sort_in_place(member, level + 1, limit); !r) return r;
    // The strict comparison counts a repeated key as out of order too, so such objects go through
    // the rebuild that drops repeats.
    if (previous != nullptr && !(*previous < key)) in_order = false;
    previous = &key;
  }
  if (in_order) return {};
  // Positions in byte order of their keys, equal keys in their order, then
  // the members moved into a new object in that order.
  const std::size_t n = map.size();
  // The map's keys are const, so its pairs can't be swapped in place; positions are sorted
  // instead.
  auto key_at = [&](std::size_t i) -> const std::string& { return (map.begin() + static_cast<std::ptrdiff_t>(i))->first; };
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    int c = key_at(a).compare(key_at(b));
    return c < 0 || (c == 0 && a < b);
  });
  SortedJson sorted = SortedJson::object();
  auto& out = sorted.get_ref<SortedJson::object_t&>();
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    auto& member = *(map.begin() + static_cast<std::ptrdiff_t>(order[k]));
    // Of a repeated key the last one stays.
    if (k + 1 < n && key_at(order[k + 1]) == member.first) continue;
    out.emplace_back(member.first, std::move(member.second));
  }
  // The old object is replaced last, as key_at and member read from it throughout the loop.
  value = std::move(sorted);
  return {};
}
}  // namespace

Result<SortedJson> sorted_json(Json&& value, std::size_t level, std::size_t limit) {
  if (auto r = sort_in_place(value, level, limit); !r) return fail(r.error());
  return std::move(value);
}

}  // namespace lumanto::core
