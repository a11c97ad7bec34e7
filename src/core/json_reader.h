#pragma once
// JSON reading with the reader's own messages: records whose keys must not
// repeat, a strict text reader that reports positions, and request records
// read from parsed values.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace lumanto::core {

// Errors are message errors with the reader's text.
Result<Json> parse_json_unique_keys(std::string_view text);

// The reader's words for a value of the wrong type: "integer `5`",
// "string \"x\"", "null", "map", "sequence".
std::string describe_json_value(const Json& value);

// The shapes a checked value may be asked to have.
enum class ArgType { String, Bool, Number, Integer, Object, Array, StringArray, Any };

// The reader's description of a value that doesn't fit `type`, or nothing.
std::optional<std::string> type_mismatch(const Json& value, ArgType type);

}  // namespace lumanto::core

namespace lumanto::core {

// A value whose objects list their members in ascending byte order of their
// keys, as the readers below build it: every text written from it keeps that
// order, and it goes into a reply without a copy.
using SortedJson = Json;

// Nesting that a stored document may reach, its own container being the
// first level.
inline constexpr std::size_t kJsonNestingLimit = 127;

// A reader over JSON text that refuses what a strict reader refuses and says
// where it stopped: every error text ends " at line L column C". Containers
// are entered and left by the caller, so a record can be read field by field.
class JsonTextReader {
 public:
  explicit JsonTextReader(std::string_view text) : text_(text) {}

  // The next byte after white space, or '\0' at the end.
  char peek();
  bool at_end() const { return pos_ >= text_.size(); }
  // A Message error placed where reading stopped.
  AppError error(std::string_view message) const;
  // Only white space may follow.
  Result<void> expect_end();

  Result<void> begin_object();
  // The next key of the open object (its ':' consumed), or nothing once its
  // '}' is consumed.
  Result<std::optional<std::string>> next_key();
  Result<void> begin_array();
  // True when an element of the open array follows; false once its ']' is
  // consumed.
  Result<bool> next_element();
  // After the last element a record takes: ']' or the errors of extra ones.
  Result<void> end_array();

  Result<std::string> read_string();
  // A whole value, nested at most to kJsonNestingLimit counting the open
  // containers.
  Result<SortedJson> read_value();
  // Walks a value without building it and without recursion.
  Result<void> skip_value();
  // The reader's words for the value about to be read ("null", "map"...),
  // reading it when it is a scalar.
  Result<std::string> describe_next();

 private:
  Result<void> enter();
  Result<SortedJson> read_scalar();
  Result<SortedJson> read_number();
  Result<void> read_literal(std::string_view word);
  // Placed on the byte that peek() looked at.
  AppError error_peeked(std::string_view message) const;
  AppError error_at(std::string_view message, std::size_t consumed) const;
  void leave();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  // Per open container: no element read yet.
  std::vector<bool> first_;
};

// A field of a request record: text only, or any value.
struct RecordField {
  std::string_view name;
  bool text = true;
  bool required = true;
};

// Reads a record from a parsed value: an object's keys met in byte order, or
// an array of the values in declared order. Absent optional fields are null
// pointers. Errors carry the reader's message alone.
Result<std::vector<const Json*>> read_record_fields(const Json& value, std::string_view record,
                                                    std::span<const RecordField> fields);

// The value with its members in byte order; deeper than `limit` levels
// (counting from `level` for the value's own container) fails with
// "recursion limit exceeded".
Result<SortedJson> sorted_json(const Json& value, std::size_t level = 1, std::size_t limit = kJsonNestingLimit);
// The same from a value that is given up: members move, and objects already
// in order stay as they are.
Result<SortedJson> sorted_json(Json&& value, std::size_t level = 1, std::size_t limit = kJsonNestingLimit);

}  // namespace lumanto::core
