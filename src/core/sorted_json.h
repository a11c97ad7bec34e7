#pragma once
// Values whose objects list their members in ascending byte order of their
// keys, as stored documents are written and read.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace lumanto::core {

// A value whose objects list their members in ascending byte order of their
// keys: every text written from it keeps that order, and it goes into a
// reply without a copy.
using SortedJson = Json;

// Nesting that a stored document may reach, its own container being the
// first level.
inline constexpr std::size_t kJsonNestingLimit = 127;

// An object of these members in byte order of their keys; of a repeated key
// the last one stays.
SortedJson sorted_object(std::vector<std::pair<std::string, SortedJson>> members);

// The value with its members in byte order; deeper than `limit` levels
// (counting from `level` for the value's own container) fails with
// "recursion limit exceeded".
Result<SortedJson> sorted_json(const Json& value, std::size_t level = 1, std::size_t limit = kJsonNestingLimit);
// The same from a value that is given up: members move, and objects already
// in order stay as they are.
Result<SortedJson> sorted_json(Json&& value, std::size_t level = 1, std::size_t limit = kJsonNestingLimit);

}  // namespace lumanto::core
