#pragma once
// Every value that crosses the bridge keeps its keys in insertion order.
#include <nlohmann/json.hpp>
#include <optional>

namespace lumanto {
using Json = nlohmann::ordered_json;

// A value, or null when there is none.
template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}
}
