/*
 * Turns parsed JSON into typed values and answers each mismatch as an AppError whose text names
 * what was expected. The scalar readers share one path: find the member, decide what its absence
 * means, check type and range, then assign. A failed read therefore leaves a plain `out` as it
 * was, while an optional `out` is reset first and ends as none. Nested records, lists and maps
 * come back as pointers into the caller's Json, so that document must outlive them unchanged.
 * Records sent as arrays are matched to their fields by position.
 */
#include "core/record_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/json_types.h"

namespace lumanto::core {

namespace {
std::unexpected<AppError> refuse(std::string text) { return fail(AppError::msg(text)); }

std::unexpected<AppError> wrong_type(const Json& v, std::string_view expected) {
  return refuse(invalid_type_text(v, expected));
}

std::unexpected<AppError> missing(std::string_view key) { return refuse(missing_field_text(key)); }

// The pointer aims into `obj` itself, with no copy made. A member holding null still gives a
// non-null pointer, which lets callers tell null from absent.
const Json* find(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// The value of `key` for an optional out: nullptr when absent or null.
const Json* find_given(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  return v == nullptr || v->is_null() ? nullptr : v;
}

// The unsigned test comes first because is_number_integer is true for both kinds of integer. With
// `max` 255, 200 passes and 300 is refused as an invalid value, while 5.0 is a float and so a
// wrong type.
Result<std::uint64_t> unsigned_value(const Json& v, std::uint64_t max, std::string_view type) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > max) return refuse(fmt::format("invalid value: integer `{}`, expected {}", n, type));
    return n;
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    // The sign is tested before the cast: -1 would become 18446744073709551615, which passes when
    // `max` is the full 64-bit range.
    if (n < 0 || static_cast<std::uint64_t>(n) > max)
      return refuse(fmt::format("invalid value: integer `{}`, expected {}", n, type));
    return static_cast<std::uint64_t>(n);
  }
  return wrong_type(v, type);
}

Result<std::int64_t> i64_value(const Json& v) {
  // Must precede the signed branch, which also matches unsigned numbers: 9223372036854775808 would
  // turn negative there. Here it is refused, and 9223372036854775807 is the largest value let
  // through.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return refuse(fmt::format("invalid value: integer `{}`, expected i64", n));
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return wrong_type(v, "i64");
}
}  // namespace

Result<void> named_field(const Json& obj, std::string_view key, const Result<void>& read) {
  // A key that is absent keeps its message as it is, since that text already names the field.
  // Success and a non-object `obj` pass through unchanged too.
  if (read || !obj.is_object() || !obj.contains(key)) return read;
  return refuse(fmt::format("{} for field `{}`", read.error().text(), key));
}

std::string missing_field_text(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field_text(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string record_length_text(std::size_t length, std::string_view record, std::size_t fields) {
  return fmt::format("invalid length {}, expected struct {} with {} element{}", length, record, fields,
                     fields == 1 ? "" : "s");
}

// The result is a copy owned by the caller, so pointers later taken from it don't refer to
// `value`. With fields a, b, c and `min_elements` 2, the array [1, 2] becomes {a: 1, b: 2}; c
// stays absent and is left to the field readers to judge.
Result<Json> record_object(const Json& value, const RecordShape& shape) {
  if (value.is_object()) return value;
  if (!value.is_array() || !shape.allow_array) return wrong_type(value, fmt::format("struct {}", shape.name));
  // The upper bound also keeps `shape.fields[i]` in range in the loop below.
  if (value.size() < shape.min_elements || value.size() > shape.fields.size())
    return refuse(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), shape.name,
                              shape.fields.size()));
  Json obj = Json::object();
  for (std::size_t i = 0; i < value.size(); ++i) obj[std::string(shape.fields[i])] = value[i];
  return obj;
}

Result<void> expect_struct(const Json& value, std::string_view name) {
  if (!value.is_object()) return wrong_type(value, fmt::format("struct {}", name));
  return {};
}

// Null counts as present here, so it is refused as a wrong type even when the field isn't
// required.
Result<void> read_text(const Json& obj, std::string_view key, std::string& out, bool required) {
  const Json* v = find(obj, key);
  if (v == nullptr) {
    if (required) return missing(key);
    return {};
  }
  if (!v->is_string()) return wrong_type(*v, "a string");
  out = v->get<std::string>();
  return {};
}

Result<void> read_text(const Json& obj, std::string_view key, std::optional<std::string>& out) {
  // Reset before anything else, so that a value from an earlier read can't survive an absent, null
  // or refused field.
  out.reset();
  const Json* v = find_given(obj, key);
  if (v == nullptr) return {};
  if (!v->is_string()) return wrong_type(*v, "a string");
  out = v->get<std::string>();
  return {};
}

Result<void> read_bool(const Json& obj, std::string_view key, bool& out, bool required) {
  const Json* v = find(obj, key);
  if (v == nullptr) {
    if (required) return missing(key);
    return {};
  }
  if (!v->is_boolean()) return wrong_type(*v, "a boolean");
  out = v->get<bool>();
  return {};
}

// After a successful read of a present field `out` is at most `max`, so a caller may narrow it to
// the type it named. When the field is absent, `out` keeps its earlier value, which is not checked
// against `max`.
Result<void> read_unsigned(const Json& obj, std::string_view key, std::uint64_t max, std::string_view type,
                           std::uint64_t& out, bool required) {
  const Json* v = find(obj, key);
  if (v == nullptr) {
    if (required) return missing(key);
    return {};
  }
  auto n = unsigned_value(*v, max, type);
  if (!n) return fail(n.error());
  out = *n;
  return {};
}

Result<void> read_unsigned(const Json& obj, std::string_view key, std::uint64_t max, std::string_view type,
                           std::optional<std::uint64_t>& out) {
  out.reset();
  const Json* v = find_given(obj, key);
  if (v == nullptr) return {};
  auto n = unsigned_value(*v, max, type);
  if (!n) return fail(n.error());
  out = *n;
  return {};
}

// Absence is never an error here; the caller's preset value stands. Both branches compare in 64
// bits before narrowing, so 2147483648 is refused rather than wrapped, and -2147483648 is
// accepted.
Result<void> read_i32(const Json& obj, std::string_view key, std::int32_t& out) {
  const Json* v = find(obj, key);
  if (v == nullptr) return {};
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  if (v->is_number_unsigned()) {
    auto n = v->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(hi)) return refuse(fmt::format("invalid value: integer `{}`, expected i32", n));
    out = static_cast<std::int32_t>(n);
    return {};
  }
  if (v->is_number_integer()) {
    auto n = v->get<std::int64_t>();
    if (n < lo || n > hi) return refuse(fmt::format("invalid value: integer `{}`, expected i32", n));
    out = static_cast<std::int32_t>(n);
    return {};
  }
  return wrong_type(*v, "i32");
}

Result<void> read_i64(const Json& obj, std::string_view key, std::int64_t& out, bool required) {
  const Json* v = find(obj, key);
  if (v == nullptr) {
    if (required) return missing(key);
    return {};
  }
  auto n = i64_value(*v);
  if (!n) return fail(n.error());
  out = *n;
  return {};
}

Result<void> read_i64(const Json& obj, std::string_view key, std::optional<std::int64_t>& out) {
  out.reset();
  const Json* v = find_given(obj, key);
  if (v == nullptr) return {};
  auto n = i64_value(*v);
  if (!n) return fail(n.error());
  out = *n;
  return {};
}

Result<void> read_f32(const Json& obj, std::string_view key, float& out) {
  const Json* v = find(obj, key);
  if (v == nullptr) return {};
  // is_number covers integers as well, so 3 reads as 3.0f; a fraction such as 0.1 is rounded to
  // single precision.
  if (!v->is_number()) return wrong_type(*v, "f32");
  out = static_cast<float>(v->get<double>());
  return {};
}

namespace {
// One beyond single precision's range would be kept as something else than
// was sent.
Result<float> exact_f32(const Json& v) {
  if (!v.is_number()) return wrong_type(v, "f64");
  double d = v.get<double>();
  // isfinite is needed beside the range test because NaN compares false with everything and would
  // slip past it. 1e39 is refused, being above about 3.4e38; rounding within the range, as for
  // 0.1, is accepted.
  if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
    return refuse(fmt::format("invalid value: floating point `{}`, expected f32", v.dump()));
  return static_cast<float>(d);
}
}  // namespace

Result<void> read_exact_f32(const Json& obj, std::string_view key, float& out) {
  const Json* v = find(obj, key);
  if (v == nullptr) return missing(key);
  auto n = exact_f32(*v);
  if (!n) return fail(n.error());
  out = *n;
  return {};
}

Result<void> read_exact_f32s(const Json& obj, std::string_view key, std::span<float> out) {
  // With Required, success means a non-null pointer to an array: absence fails in read_field and
  // null fails the array test. That is why it is dereferenced below without a check.
  auto list = read_list(obj, key, Presence::Required);
  if (!list) return fail(list.error());
  if ((*list)->size() != out.size())
    return refuse(fmt::format("invalid length {}, expected an array of length {}", (*list)->size(), out.size()));
  // Elements are written as they are checked, so a fault at index 2 leaves the first two already
  // replaced; `out` is complete only on success.
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto n = exact_f32((**list)[i]);
    if (!n) return fail(n.error());
    out[i] = *n;
  }
  return {};
}

Result<void> read_f64(const Json& obj, std::string_view key, std::optional<double>& out) {
  out.reset();
  const Json* v = find_given(obj, key);
  if (v == nullptr) return {};
  if (!v->is_number()) return wrong_type(*v, "f64");
  out = v->get<double>();
  return {};
}

namespace {
// Stops at the first item that isn't a string and gives back no partial list. An empty array gives
// an empty vector.
Result<std::vector<std::string>> texts_of(const Json& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const Json& item : list) {
    if (!item.is_string()) return wrong_type(item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}
}  // namespace

// An empty array gives a present but empty vector, distinct from the none of an absent or null
// field.
Result<void> read_texts(const Json& obj, std::string_view key, std::optional<std::vector<std::string>>& out) {
  out.reset();
  const Json* v = find_given(obj, key);
  if (v == nullptr) return {};
  if (!v->is_array()) return wrong_type(*v, "a sequence");
  auto list = texts_of(*v);
  if (!list) return fail(list.error());
  out = std::move(*list);
  return {};
}

// Null becomes nullptr only under Nullable. Under Optional and Required the pointer to the null
// value is handed on, so that the nested record's reader refuses it with its own message.
Result<const Json*> read_field(const Json& obj, std::string_view key, Presence presence) {
  const Json* v = find(obj, key);
  if (v == nullptr && presence == Presence::Required) return missing(key);
  if (v != nullptr && v->is_null() && presence == Presence::Nullable) return nullptr;
  return v;
}

Result<const Json*> read_list(const Json& obj, std::string_view key, Presence presence) {
  auto v = read_field(obj, key, presence);
  // An error and a field left out both go back as they are; only a present value reaches the array
  // test.
  if (!v || *v == nullptr) return v;
  if (!(*v)->is_array()) return wrong_type(**v, "a sequence");
  return v;
}

// A given list replaces the whole of `out`, even when empty; a field left out keeps what was
// there.
Result<void> read_texts(const Json& obj, std::string_view key, std::vector<std::string>& out, Presence presence) {
  auto v = read_list(obj, key, presence);
  if (!v) return fail(v.error());
  if (*v == nullptr) return {};
  auto list = texts_of(**v);
  if (!list) return fail(list.error());
  out = std::move(*list);
  return {};
}

Result<void> expect_map(const Json& value) {
  if (!value.is_object()) return wrong_type(value, "a map");
  return {};
}

Result<const Json*> read_map(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  if (v == nullptr) return nullptr;
  if (auto ok = expect_map(*v); !ok) return fail(ok.error());
  return v;
}

// The result has one slot per entry of `fields`, in the same order, each pointing into `value` or
// null when not given.
Result<std::vector<const Json*>> read_record_fields(const Json& value, std::string_view record,
                                                    std::span<const RecordField> fields) {
  std::vector<const Json*> out(fields.size(), nullptr);
  auto check = [&](std::size_t i, const Json& v) -> Result<void> {
    // Null is no string, so a text field given as null is refused even when it is optional.
    if (fields[i].text && !v.is_string()) return wrong_type(v, "a string");
    out[i] = &v;
    return {};
  };
  if (value.is_object()) {
    std::vector<std::pair<std::string_view, const Json*>> members;
    members.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &*it);
    // Sorting fixes which fault is reported when several fields are wrong: with bad values in both
    // `b` and `a`, the error is about `a`, whatever order the object iterates in.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, v] : members)
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == key) {
          if (auto r = check(i, *v); !r) return fail(r.error());
          break;
        }
    // Runs after the type checks, so a wrong type is reported before a missing field; among
    // missing ones the first declared wins.
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && out[i] == nullptr) return missing(fields[i].name);
    return out;
  }
  if (value.is_array()) {
    std::size_t n = value.size();
    // One past the last required field, not the number of required ones, as an array can't skip a
    // position: required, optional, required gives 3. Optional fields after that point may be left
    // off.
    std::size_t needed = 0;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required) needed = i + 1;
    // Elements are checked before the length, so a wrong type wins over a wrong count. The smaller
    // of the two sizes keeps both indexes in range when the array is too long.
    for (std::size_t i = 0; i < std::min(n, fields.size()); ++i)
      if (auto r = check(i, value[i]); !r) return fail(r.error());
    if (n < needed)
      return refuse(record_length_text(n, record, fields.size()));
    if (n > fields.size())
      return refuse(fmt::format("invalid length {}, expected fewer elements in array", n));
    return out;
  }
  return wrong_type(value, fmt::format("struct {}", record));
}

}  // namespace lumanto::core
