#include "core/record_reader.h"

#include <fmt/format.h>

#include <limits>

#include "core/json_reader.h"

namespace lumanto::core {

namespace {
std::unexpected<AppError> refuse(std::string text) { return fail(AppError::msg(text)); }

std::unexpected<AppError> wrong_type(const Json& v, std::string_view expected) {
  return refuse(fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected));
}

const Json* find(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}
}  // namespace

Result<Json> record_object(const Json& value, const RecordShape& shape) {
  if (value.is_object()) return value;
  if (!value.is_array() || !shape.allow_array) return wrong_type(value, fmt::format("struct {}", shape.name));
  if (value.size() < shape.min_elements || value.size() > shape.fields.size())
    return refuse(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), shape.name,
                              shape.fields.size()));
  Json obj = Json::object();
  for (std::size_t i = 0; i < value.size(); ++i) obj[std::string(shape.fields[i])] = value[i];
  return obj;
}

Result<void> read_text(const Json& obj, std::string_view key, std::string& out, bool required) {
  const Json* v = find(obj, key);
  if (v == nullptr) {
    if (required) return refuse(fmt::format("missing field `{}`", key));
    return {};
  }
  if (!v->is_string()) return wrong_type(*v, "a string");
  out = v->get<std::string>();
  return {};
}

Result<void> read_bool(const Json& obj, std::string_view key, bool& out) {
  const Json* v = find(obj, key);
  if (v == nullptr) return {};
  if (!v->is_boolean()) return wrong_type(*v, "a boolean");
  out = v->get<bool>();
  return {};
}

Result<void> read_unsigned(const Json& obj, std::string_view key, std::uint64_t max, std::string_view type,
                           std::uint64_t& out) {
  const Json* v = find(obj, key);
  if (v == nullptr) return {};
  if (v->is_number_unsigned()) {
    auto n = v->get<std::uint64_t>();
    if (n > max) return refuse(fmt::format("invalid value: integer `{}`, expected {}", n, type));
    out = n;
    return {};
  }
  if (v->is_number_integer()) {
    auto n = v->get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max)
      return refuse(fmt::format("invalid value: integer `{}`, expected {}", n, type));
    out = static_cast<std::uint64_t>(n);
    return {};
  }
  return wrong_type(*v, type);
}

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

Result<void> read_f32(const Json& obj, std::string_view key, float& out) {
  const Json* v = find(obj, key);
  if (v == nullptr) return {};
  if (!v->is_number()) return wrong_type(*v, "f32");
  out = static_cast<float>(v->get<double>());
  return {};
}

}  // namespace lumanto::core
