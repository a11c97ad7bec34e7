/*
 * Parses JSON text and refuses a repeated key by watching the parser's events, either in the
 * outermost object or at every depth; failures come back as message errors rather than exceptions.
 */
#include "core/json_parse.h"

#include <set>
#include <string>
#include <vector>

#include "core/record_reader.h"

namespace lumanto::core {

namespace {
struct DuplicateKey {
  std::string key;
};
}  // namespace

Result<Json> parse_json_unique_keys(std::string_view text, UniqueKeys scope) {
  // The keys met so far in each open object.
  std::vector<std::set<std::string>> open;
  try {
    return Json::parse(text, [&](int depth, Json::parse_event_t event, Json& parsed) {
      switch (event) {
        case Json::parse_event_t::object_start: open.emplace_back(); break;
        case Json::parse_event_t::object_end:
          if (!open.empty()) open.pop_back();
          break;
        case Json::parse_event_t::key:
          // Keys of the outermost object arrive at depth 1. In {"a":{"b":1,"b":2}} the second b is
          // at depth 2, so only Everywhere refuses it.
          if ((scope == UniqueKeys::Everywhere || depth == 1) && !open.empty() &&
              !open.back().insert(parsed.get<std::string>()).second)
            throw DuplicateKey{parsed.get<std::string>()};
          break;
        default: break;
      }
      return true;
    });
  } catch (const DuplicateKey& d) {
    return fail(AppError::msg(duplicate_field_text(d.key)));
  } catch (const Json::exception& e) {
    return fail(AppError::msg(e.what()));
  }
}

}  // namespace lumanto::core
