/*
 * Puts the members of JSON objects into byte order of their keys, at each level of nesting. The
 * overload for a const value builds a new tree and gives each object's members to sorted_object;
 * the one for an rvalue reorders the tree it was given and moves members only where the order is
 * wrong. Both drop the earlier members of a repeated key and count nesting alike.
 */
#include "core/sorted_json.h"

#include <algorithm>

namespace lumanto::core {

// An object of these members in byte order of their keys; of a repeated key
// the last one stays.
SortedJson sorted_object(std::vector<std::pair<std::string, SortedJson>> members) {
  // The sort must be stable: equal keys keep their arrival order, so the last of a run is the one
  // that came last.
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  SortedJson out = SortedJson::object();
  auto& map = out.get_ref<SortedJson::object_t&>();
  map.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    // The next key is still intact here, because members are moved out from front to back.
    // emplace_back doesn't look for an equal key, so this skip is what keeps keys unique.
    if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
    map.emplace_back(std::move(members[i].first), std::move(members[i].second));
  }
  return out;
}

Result<SortedJson> sorted_json(const Json& value, std::size_t level, std::size_t limit) {
  if (value.is_object() || value.is_array()) {
    // Only containers count as levels. With a limit of 127, the 127th nested container passes and
    // the 128th fails, while a plain value inside the 127th is accepted.
    if (level > limit) return fail(AppError::msg("recursion limit exceeded"));
    if (value.is_array()) {
      SortedJson out = SortedJson::array();
      for (const auto& item : value) {
        auto v = sorted_json(item, level + 1, limit);
        if (!v) return v;
        out.push_back(std::move(*v));
      }
      return out;
    }
    std::vector<std::pair<std::string, SortedJson>> members;
    members.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) {
      auto v = sorted_json(*it, level + 1, limit);
      if (!v) return v;
      members.emplace_back(it.key(), std::move(*v));
    }
    return sorted_object(std::move(members));
  }
  return SortedJson(value);
}

namespace {
// On failure the value may be left partly sorted, which is acceptable because its caller has given
// it up.
Result<void> sort_in_place(Json& value, std::size_t level, std::size_t limit) {
  if (!value.is_object() && !value.is_array()) return {};
  if (level > limit) return fail(AppError::msg("recursion limit exceeded"));
  if (value.is_array()) {
    for (auto& item : value)
      if (auto r = sort_in_place(item, level + 1, limit); !r) return r;
    return {};
  }
  auto& map = value.get_ref<Json::object_t&>();
  bool in_order = true;
  const std::string* previous = nullptr;
  for (auto& [key, member] : map) {
    if (auto r = sort_in_place(member, level + 1, limit); !r) return r;
    // The comparison is strict, so two equal neighbours also count as out of order and reach the
    // rebuild, where the repeat is dropped.
    if (previous != nullptr && !(*previous < key)) in_order = false;
    previous = &key;
  }
  if (in_order) return {};
  // Positions in byte order of their keys, equal keys in their order, then
  // the members moved into a new object in that order.
  const std::size_t n = map.size();
  auto key_at = [&](std::size_t i) -> const std::string& { return (map.begin() + static_cast<std::ptrdiff_t>(i))->first; };
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // Positions are sorted, not members. For the keys b, a, b the order becomes 1, 0, 2; the loop
  // below then skips position 0 and keeps a and the last b.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    int c = key_at(a).compare(key_at(b));
    return c < 0 || (c == 0 && a < b);
  });
  SortedJson sorted = SortedJson::object();
  auto& out = sorted.get_ref<SortedJson::object_t&>();
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    auto& member = *(map.begin() + static_cast<std::ptrdiff_t>(order[k]));
    // Of a repeated key the last one stays.
    if (k + 1 < n && key_at(order[k + 1]) == member.first) continue;
    // The key is copied, not moved, since key_at goes on reading the old map until the loop ends.
    out.emplace_back(member.first, std::move(member.second));
  }
  value = std::move(sorted);
  return {};
}
}  // namespace

Result<SortedJson> sorted_json(Json&& value, std::size_t level, std::size_t limit) {
  if (auto r = sort_in_place(value, level, limit); !r) return fail(r.error());
  return std::move(value);
}

}  // namespace lumanto::core
