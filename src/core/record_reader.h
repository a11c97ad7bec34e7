#pragma once
// Typed records read from a bridge argument: an object (keys exact, other
// keys ignored) or, where a record allows it, an array of its fields in their
// declared order. Failures carry the reader's words ("missing field `slug`",
// "invalid type: null, expected a string").
#include <cstdint>
#include <optional>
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

// Each reads `key` of an object into `out` when present (leaving it as it is
// when absent, or failing with "missing field" when `required`).
Result<void> read_text(const Json& obj, std::string_view key, std::string& out, bool required = false);
Result<void> read_bool(const Json& obj, std::string_view key, bool& out);
// Whole numbers from 0 to `max`; `type` names the range in the error ("u8").
Result<void> read_unsigned(const Json& obj, std::string_view key, std::uint64_t max, std::string_view type,
                           std::uint64_t& out);
Result<void> read_i32(const Json& obj, std::string_view key, std::int32_t& out);
// Any number, kept in single precision.
Result<void> read_f32(const Json& obj, std::string_view key, float& out);

}  // namespace lumanto::core
