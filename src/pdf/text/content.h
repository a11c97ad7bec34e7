#pragma once
// Content streams: our own tokenizer and parser of page content into
// operations, and the writer of operations back to bytes. Reading and
// rewriting share this one parser so that operation indices agree.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/text/numbers.h"

namespace lumanto::pdf::text {

struct ContentObject {
  enum class Type : std::uint8_t { Null, Boolean, Integer, Real, Name, String, Array, Dictionary };
  Type type = Type::Null;
  bool boolean = false;
  bool hex = false;  // a string written as <...>
  std::int64_t integer = 0;
  double real = 0;
  std::string bytes;                  // name (without "/", #xx decoded) or string bytes
  std::vector<ContentObject> items;   // array items; dictionary keys and values in turn

  static ContentObject make_integer(std::int64_t v);
  static ContentObject make_real(double v);
  static ContentObject make_name(std::string_view name);
  static ContentObject make_string(std::string_view bytes, bool hex);
  bool is_number() const { return type == Type::Integer || type == Type::Real; }
};

struct ContentOperation {
  std::string op;
  std::vector<ContentObject> operands;
};

// Arrays and dictionaries nest at most this deep; deeper content is refused.
inline constexpr std::size_t kMaxContentNesting = 64;

// Parses content bytes. An inline image gives three operations: BI (no
// operands), ID (the image dictionary's keys and values) and EI (one string
// operand: the image data). Fails with a short English text on malformed
// structure (unterminated strings, arrays, dictionaries or inline images,
// unbalanced closers, nesting beyond the limit).
std::expected<std::vector<ContentOperation>, std::string> parse_content(std::string_view bytes);

// Streaming form, for readers: each operation is handed to `sink` as soon as
// its operator is read, and only that operation's operands are held (at
// most kMaxStreamedOperands of them, the last ones, and at most
// kMaxStreamedArrayItems items per array), so memory stays small whatever
// the stream's size. The sink answers false to stop; the result is then
// success. Structural errors are those of parse_content, found after the
// operations before them were handed over.
inline constexpr std::size_t kMaxStreamedOperands = 1024;
inline constexpr std::size_t kMaxStreamedArrayItems = 1 << 16;
using OperationSink = std::function<bool(ContentOperation&)>;
std::expected<void, std::string> parse_content_each(std::string_view bytes, const OperationSink& sink);

// Operations kept to be handed over again, as a form drawn many times is: a
// compact binary copy, about the size of the content bytes, where the
// operation objects would take twenty times that.
class StoredOperations {
 public:
  void append(const ContentOperation& op);
  std::size_t size() const { return count_; }
  // What the copy holds, in bytes.
  std::size_t memory() const { return code_.capacity(); }
  void reserve(std::size_t bytes) { code_.reserve(bytes); }
  // Hands the operations to `sink` in order, each in the same reused
  // operation object; the sink answers false to stop.
  void each(const std::function<bool(const ContentOperation&)>& sink) const;

 private:
  std::string code_;
  std::size_t count_ = 0;
};

// An integer object converted to float, or a real object; none for the rest.
std::optional<float> pdf_object_as_number(const ContentObject& object);

// Shortest decimal form of a real, without a decimal point when whole and
// never in exponent form; a value that is not finite is written 0.
std::string format_real(float v);
// One operand as content syntax.
void write_object(std::string& out, const ContentObject& object);
// Operations as content: operands each followed by one space, then the
// operator; operations separated by one line feed, none after the last.
std::string write_content(const std::vector<ContentOperation>& ops);
// Angle brackets around two upper-case hexadecimal digits per byte.
std::string hex_string(std::string_view bytes);

}  // namespace lumanto::pdf::text
