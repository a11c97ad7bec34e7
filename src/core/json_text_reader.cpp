/*
 * Walks JSON text with one cursor, pos_, and checks the grammar as it goes. A caller opens a
 * container with begin_object() or begin_array(), then alternates next_key() or next_element()
 * with a read of the value until they report the end. first_ holds a flag for each container
 * opened this way and tells whether a comma is due. read_value() builds a whole value on top of
 * those same calls, while skip_value() keeps a stack of its own. Error positions are worked out
 * from the cursor, which a failure leaves where reading stopped.
 */
#include "core/json_text_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/json_types.h"
#include "core/text.h"

namespace lumanto::core {

namespace {
// JSON allows just these four as white space; std::isspace would also let vertical tab and form
// feed through.
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Moves pos_ past white space but not past the byte it returns, so calling it again gives the same
// byte. A NUL byte in the text also comes back as '\0'; at_end() tells the two apart.
char JsonTextReader::peek() {
  while (pos_ < text_.size() && is_json_space(text_[pos_])) ++pos_;
  return at_end() ? '\0' : text_[pos_];
}

AppError JsonTextReader::error_at(std::string_view message, std::size_t consumed) const {
  // error_peeked() asks for one byte too many when the text has run out, as begin_object() does on
  // empty text. The clamp turns that into column 0 and keeps the loop inside text_.
  consumed = std::min(consumed, text_.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i)
    if (text_[i] == '\n') {
      ++line;
      // When the line feed is itself the last byte counted, the column is 0: a raw one inside a
      // string is reported at the start of the next line.
      line_start = i + 1;
    }
  return AppError::msg(fmt::format("{} at line {} column {}", message, line, consumed - line_start));
}

AppError JsonTextReader::error(std::string_view message) const { return error_at(message, pos_); }

AppError JsonTextReader::error_peeked(std::string_view message) const { return error_at(message, pos_ + 1); }

Result<void> JsonTextReader::expect_end() {
  peek();
  if (!at_end()) return fail(error_peeked("trailing characters"));
  return {};
}

// depth_ is raised before the test, so kJsonNestingLimit containers may be open at once and the
// next one fails. The bracket is already consumed, so plain error() places the message on it.
Result<void> JsonTextReader::enter() {
  if (++depth_ > kJsonNestingLimit) return fail(error("recursion limit exceeded"));
  first_.push_back(true);
  return {};
}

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

// A comma is due from the second key on. The caller must read or skip the value between two calls,
// because the next call expects to find a comma or the closing brace.
Result<std::optional<std::string>> JsonTextReader::next_key() {
  char c = peek();
  if (at_end()) return fail(error("EOF while parsing an object"));
  if (c == '}') {
    ++pos_;
    // Drops this object's flag, so first_.back() belongs to the enclosing container again.
    leave();
    return std::optional<std::string>{};
  }
  if (!first_.back()) {
    if (c != ',') return fail(error_peeked("expected `,` or `}`"));
    ++pos_;
    c = peek();
    if (at_end()) return fail(error("EOF while parsing a value"));
    // Tested before the quote check below, so `{"a":1,}` is reported as a trailing comma at column
    // 8 and not as a key of the wrong type.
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

// Consumes the comma but nothing of the element, which the caller reads next. In `[,1]` no comma
// is due yet, so this returns true and it is the read of the value that refuses the comma.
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
  first_.back() = false;
  return true;
}

// Serves arrays of a fixed length. With one element read from `[1,2]`, the comma is consumed and
// the error falls on the 2, at column 4.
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

// Appends each run of plain bytes in one go, stopping for a quote, a backslash or a control byte,
// and decodes the escapes between runs.
Result<std::string> JsonTextReader::read_string() {
  if (peek() != '"') return fail(error_peeked("expected value"));
  ++pos_;
  std::string out;
  for (;;) {
    std::size_t start = pos_;
    while (pos_ < text_.size()) {
      // Where char is signed, the bytes of multi-byte UTF-8 are negative; without the cast they
      // would compare below 0x20 and be refused as control characters.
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
        auto hex4 = [&]() -> Result<char32_t> {
          if (pos_ + 4 > text_.size()) {
            // Moves to the end so that the error points at the end of the text and not into the
            // middle of the escape.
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
        // Steps back onto the escape letter because error_peeked() counts one byte past pos_:
        // `"\q"` is refused at column 3.
        --pos_;
        return fail(error_peeked("invalid escape"));
    }
  }
}

// Comparing byte by byte places the error on the first wrong one: `nulx` fails at column 4. What
// follows the word is not looked at, so `nullx` succeeds here and leaves the x unread.
Result<void> JsonTextReader::read_literal(std::string_view word) {
  for (char w : word) {
    if (at_end()) return fail(error("EOF while parsing a value"));
    if (text_[pos_] != w) return fail(error_peeked("expected ident"));
    ++pos_;
  }
  return {};
}

// Needs pos_ on a '-' or a digit, as read_scalar() ensures, because the first byte is read without
// an end test. The grammar is scanned first, then exactly that range is converted.
Result<SortedJson> JsonTextReader::read_number() {
  std::size_t start = pos_;
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (at_end()) return fail(error("EOF while parsing a value"));
  if (!is_digit(text_[pos_])) return fail(error_peeked("invalid number"));
  // A leading zero stands alone: `012` reads as 0 and leaves `12` unread.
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
  // Whole numbers keep their full 64 bits, signed when there is a minus and unsigned otherwise.
  // One that doesn't fit, such as 18446744073709551616, falls through and is read as a double.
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
    // from_chars gives the same code for too large and too small; strtod tells them apart, with
    // infinity for 1e400 and zero for 1e-400. It needs a terminated string, hence the copy.
    double approx = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(approx)) return fail(error("number out of range"));
    return SortedJson(approx);
  }
  if (r.ec != std::errc()) return fail(error("invalid number"));
  return SortedJson(d);
}

// Brackets are refused here as "expected value", so callers that accept containers must deal with
// them first.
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

// Recurses once per nested container. The depth is bounded because begin_object() and
// begin_array() both go through enter().
Result<SortedJson> JsonTextReader::read_value() {
  char c = peek();
  if (at_end()) return fail(error("EOF while parsing a value"));
  if (c == '{') {
    if (auto r = begin_object(); !r) return fail(r.error());
    std::vector<std::pair<std::string, SortedJson>> members;
    for (;;) {
      auto key = next_key();
      if (!key) return fail(key.error());
      // The test above is for a failure, this one for the closing brace. Members reach
      // sorted_object() in text order, with repeated keys still among them.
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

// Alternates between two states: with want_value set it reads a scalar or opens a container, and
// the rest of the loop handles what may follow. It leaves depth_ and first_ alone, so
// kJsonNestingLimit is not applied and the caller's open container is undisturbed.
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
        // Strings and numbers are still decoded in full, so a bad escape fails here as it does in
        // read_value().
        if (auto s = read_string(); !s) return fail(s.error());
      } else if (auto v = read_scalar(); !v) {
        return fail(v.error());
      }
      want_value = false;
    }
    // The value asked for is complete; a comma or bracket after it is left to the caller's
    // next_key() or next_element().
    if (open.empty()) return {};
    Open& top = open.back();
    bool object = top.close == '}';
    char c = peek();
    if (at_end()) return fail(error(object ? "EOF while parsing an object" : "EOF while parsing a list"));
    if (c == top.close) {
      ++pos_;
      open.pop_back();
      // A closed container is itself a finished value, so want_value stays false and the parent is
      // looked at next. `top` refers to the popped entry and must not be used after this point.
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

// A scalar is consumed but a container is left on its bracket, so the cursor afterwards depends on
// what was found.
Result<std::string> JsonTextReader::describe_next() {
  char c = peek();
  if (at_end()) return fail(error("EOF while parsing a value"));
  if (c == '{') return std::string("map");
  if (c == '[') return std::string("sequence");
  auto v = read_scalar();
  if (!v) return fail(v.error());
  return describe_json_value(*v);
}
}  // namespace lumanto::core
