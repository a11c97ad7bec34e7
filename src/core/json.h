#pragma once
// Every value that crosses the bridge keeps its keys in insertion order.
#include <nlohmann/json.hpp>

namespace lumanto {
using Json = nlohmann::ordered_json;
}
