#pragma once
// What reaches the HTML parser is bounded tag by tag: the parser's tokenizer
// compares each attribute with every earlier one of its tag, so one tag of a
// few hundred thousand attributes (a page of `<a <a <a`) costs seconds. A tag
// past the bounds is cut after its last attribute within them; a tag that
// never ends is dropped, as the tokenizer drops it at the end of the input.
// Tags are found as the tokenizer finds them: comments, quoted values and the
// text of script, style and the other raw-text elements are skipped.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumanto::webtools {

struct TagBounds {
  std::size_t max_attributes = 256;
  // The tag's bytes outside its attribute values (its name, attribute names
  // and the spaces between them). Values are read in linear time, and a
  // data: image in a src is an ordinary page's.
  std::size_t max_tag_bytes = 8192;
  // The tokenizer's comparisons over the whole page (k attributes of a tag
  // cost k(k-1)/2): past this budget a tag keeps at most `attributes_past_budget`
  // attributes, so that a page of many crowded tags is bounded too.
  std::size_t comparison_budget = std::size_t{1} << 22;
  std::size_t attributes_past_budget = 16;
};

// The page itself when no tag passes the bounds (nothing is copied);
// otherwise `storage`, holding the page with those tags cut.
std::string_view bound_tags(std::string_view html, std::string& storage, const TagBounds& bounds = {});

}  // namespace lumanto::webtools
