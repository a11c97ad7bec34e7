#pragma once
// Typed records read from a bridge argument, a stored document or a peer's
// answer: an object (keys exact, other keys ignored) or, where a record
// allows it, an array of its fields in their declared order. Failures carry
// the reader's words ("missing field `slug`", "invalid type: null, expected a
// string").
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace lumanto::core {

struct RecordShape {
  std::string_view name;  // "RunImageToolRequest"
  std::vector<std::string_view> fields;
  // The array form: accepted at all, and its fewest elements.
  bool allow_array = false;
  std::size_t min_elements = 0;
};

// The object form of `value`: an object as it is, an array turned into an
// object of the fields it holds.
Result<Json> record_object(const Json& value, const RecordShape& shape);
// For a record that is only ever an object, read in place: anything else is
// "invalid type: …, expected struct <name>".
Result<void> expect_struct(const Json& value, std::string_view name);

// Each reads `key` of an object into `out` when present (leaving it as it is
// when absent, or failing with "missing field" when `required`). Into an
// optional, absent and null both read as none.
Result<void> read_text(const Json& obj, std::string_view key, std::string& out, bool required = false);
Result<void> read_text(const Json& obj, std::string_view key, std::optional<std::string>& out);
Result<void> read_bool(const Json& obj, std::string_view key, bool& out, bool required = false);
// Whole numbers from 0 to `max`; `type` names the range in the error ("u8").
Result<void> read_unsigned(const Json& obj, std::string_view key, std::uint64_t max, std::string_view type,
                           std::uint64_t& out, bool required = false);
Result<void> read_unsigned(const Json& obj, std::string_view key, std::uint64_t max, std::string_view type,
                           std::optional<std::uint64_t>& out);
Result<void> read_i32(const Json& obj, std::string_view key, std::int32_t& out);
Result<void> read_i64(const Json& obj, std::string_view key, std::int64_t& out, bool required = false);
Result<void> read_i64(const Json& obj, std::string_view key, std::optional<std::int64_t>& out);
// Any number, kept in single precision.
Result<void> read_f32(const Json& obj, std::string_view key, float& out);
// A required number that single precision holds as sent: another value is
// "expected f64", one beyond the range "invalid value: …, expected f32".
Result<void> read_exact_f32(const Json& obj, std::string_view key, float& out);
// A required list of exactly out.size() such numbers.
Result<void> read_exact_f32s(const Json& obj, std::string_view key, std::span<float> out);
// Any number.
Result<void> read_f64(const Json& obj, std::string_view key, std::optional<double>& out);
// A list of texts; absent and null both read as none.
Result<void> read_texts(const Json& obj, std::string_view key, std::optional<std::vector<std::string>>& out);

// Whether a field that holds a nested record or a list may be left out:
// absent, absent or null, or never.
enum class Presence { Optional, Nullable, Required };
// A list of texts that, where given, is a list (null too is refused).
Result<void> read_texts(const Json& obj, std::string_view key, std::vector<std::string>& out,
                        Presence presence = Presence::Optional);
// For a value read as a plain map rather than a named record: anything else
// is "invalid type: …, expected a map".
Result<void> expect_map(const Json& value);
// The map of a field, nullptr when it is absent; null or another value is
// refused as by expect_map.
Result<const Json*> read_map(const Json& obj, std::string_view key);

// The value of a field that holds a nested record, for that record's reader;
// nullptr when it is left out.
Result<const Json*> read_field(const Json& obj, std::string_view key, Presence presence = Presence::Optional);
// The array of a field that holds a list, nullptr when it is left out;
// another value is "invalid type: …, expected a sequence".
Result<const Json*> read_list(const Json& obj, std::string_view key, Presence presence = Presence::Optional);

// A field of a record read whole, as the stored résumé records are: text
// only, or any value.
struct RecordField {
  std::string_view name;
  bool text = true;
  bool required = true;
};

// The outcome of a field's reader with the field named after a fault of its
// value, as answers from the platform are worded ("invalid type: integer
// `5`, expected a string for field `email`"); a missing field names itself.
Result<void> named_field(const Json& obj, std::string_view key, const Result<void>& read);

// The reader's words, for a reader that walks the text itself and adds the
// place: "missing field `slug`", "duplicate field `slug`", "invalid length 2, expected struct CvDocument
// with 7 elements".
std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);
std::string record_length_text(std::size_t length, std::string_view record, std::size_t fields);

// Reads a record from a parsed value: an object's keys met in byte order, or
// an array of the values in declared order. Absent optional fields are null
// pointers. Errors carry the reader's message alone.
Result<std::vector<const Json*>> read_record_fields(const Json& value, std::string_view record,
                                                    std::span<const RecordField> fields);

}  // namespace lumanto::core
