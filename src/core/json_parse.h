#pragma once
// JSON text parsed with the reader's refusal of a key given twice.
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace lumanto::core {

// Which objects may not repeat a key.
enum class UniqueKeys {
  // The value's own object only.
  TopLevel,
  // Every object, however deep.
  Everywhere,
};

// Errors are message errors with the reader's text ("duplicate field `id`",
// or the parser's own).
Result<Json> parse_json_unique_keys(std::string_view text, UniqueKeys scope = UniqueKeys::TopLevel);

}  // namespace lumanto::core
