/*
 * Walks the page from tag to tag and starts copying only when a tag has to be cut. bound_tags
 * finds the next tag, stepping over comments and raw text, and read_tag measures it. From the
 * first cut on, `storage` collects the output while `copied_to` marks how much of the input is
 * already settled. The result is a view of the input or of `storage`, so the one it points into
 * must stay alive and unchanged.
 */
#include "webtools/tag_bounds.h"

#include <array>
#include <cstring>

#include "core/text.h"

namespace lumanto::webtools {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Elements whose text the tokenizer reads up to their end tag alone.
constexpr std::array<std::string_view, 9> kRawText = {"script", "style", "xmp", "iframe", "noembed",
                                                      "noframes", "title", "textarea", "plaintext"};

// The view returned points into kRawText, not into the page; an empty one means ordinary content
// follows.
std::string_view raw_text_name(std::string_view name) {
  for (std::string_view raw : kRawText)
    if (core::iequals_ascii(name, raw)) return raw;
  return {};
}

// Where `</name` begins as an end tag (followed by a space, "/" or ">"), from `from`.
std::size_t raw_text_end(std::string_view html, std::size_t from, std::string_view name) {
  for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
    const std::size_t after = at + 2 + name.size();
    // Later candidates leave even less room for the name, so the search can end.
    if (after > html.size()) return std::string_view::npos;
    if (!core::iequals_ascii(html.substr(at + 2, name.size()), name)) continue;
    // Inside a script, "</scripts>" doesn't end the text: the letter after the name rules it out.
    if (after == html.size() || is_space(html[after]) || html[after] == '/' || html[after] == '>') return at;
  }
  return std::string_view::npos;
}

// keep_to and kept stop moving once `cut` is set, while `end` still comes from the tag's real ">".
struct Tag {
  std::size_t end = std::string_view::npos;  // the '>', or npos at the end of the input
  std::size_t name_end = 0;
  bool cut = false;
  std::size_t keep_to = 0;  // with cut: the end of the last attribute within the bounds
  std::size_t kept = 0;     // attributes within the bounds
};

// The tag whose "<" (or "</") name starts at `name_at`, read as the
// tokenizer reads it.
Tag read_tag(std::string_view html, std::size_t name_at, std::size_t open_at, std::size_t max_attributes,
             std::size_t max_tag_bytes) {
  const std::size_t n = html.size();
  Tag tag;
  std::size_t j = name_at;
  while (j < n && !is_space(html[j]) && html[j] != '/' && html[j] != '>') ++j;
  tag.name_end = j;
  // Counts from the "<" on, so the bracket and the name use up part of max_tag_bytes.
  std::size_t outside = j - open_at;
  std::size_t attributes = 0;
  tag.keep_to = j;
  for (;;) {
    const std::size_t gap = j;
    while (j < n && (is_space(html[j]) || html[j] == '/')) ++j;
    outside += j - gap;
    if (j >= n) return tag;
    if (html[j] == '>') {
      tag.end = j;
      return tag;
    }
    // An attribute: its name (a first "=" belongs to it), then a value.
    const std::size_t name_start = j++;
    while (j < n && !is_space(html[j]) && html[j] != '/' && html[j] != '>' && html[j] != '=') ++j;
    // Looks past spaces for a "=" without moving j; if there is none, those spaces are counted as
    // the next gap.
    std::size_t k = j;
    while (k < n && is_space(html[k])) ++k;
    if (k < n && html[k] == '=') {
      ++k;
      while (k < n && is_space(html[k])) ++k;
      // For `a = "xyz"` this adds 4, the bytes before the opening quote; the value itself is free.
      outside += k - name_start;
      if (k < n && (html[k] == '"' || html[k] == '\'')) {
        const std::size_t close = html.find(html[k], k + 1);
        // A quote that never closes swallows the rest of the page, so `end` stays npos.
        if (close == std::string_view::npos) return tag;
        j = close + 1;
      } else {
        while (k < n && !is_space(html[k]) && html[k] != '>') ++k;
        j = k;
      }
    } else {
      outside += j - name_start;
    }
    // Reading goes on after the cut, so that a ">" inside a later quoted value isn't taken for the
    // end of the tag.
    if (tag.cut) continue;
    // With a limit of 2, `<a x y z>` is cut at z: keep_to stays just after y and kept stays 2.
    if (++attributes > max_attributes || outside > max_tag_bytes) {
      tag.cut = true;
    } else {
      tag.keep_to = j;
      tag.kept = attributes;
    }
  }
}

}  // namespace

std::string_view bound_tags(std::string_view html, std::string& storage, const TagBounds& bounds) {
  const std::size_t n = html.size();
  bool copied = false;
  std::size_t copied_to = 0;
  // Appends the input from copied_to up to `at`; the caller moves copied_to on afterwards.
  auto copy_to = [&](std::size_t at) {
    if (!copied) {
      storage.clear();
      storage.reserve(n);
      copied = true;
    }
    storage.append(html.substr(copied_to, at - copied_to));
  };
  std::size_t i = 0;
  std::string_view raw;
  std::size_t comparisons = 0;
  while (i < n) {
    if (!raw.empty()) {
      // Stops on the end tag itself, which the rest of this pass then reads like any other tag.
      i = raw_text_end(html, i, raw);
      raw = {};
      if (i == std::string_view::npos) break;
    } else {
      i = html.find('<', i);
      if (i == std::string_view::npos) break;
    }
    const char next = i + 1 < n ? html[i + 1] : '\0';
    if (html.substr(i, 4) == "<!--") {
      // "<!-->" and "<!--->" end where they begin.
      std::size_t end = i + 4;
      // Stepping back makes end + 3 land just past the ">": with i at 0, "<!-->" gives 2 and goes
      // on at 5, "<!--->" gives 3 and goes on at 6.
      if (html.substr(end, 1) == ">") end -= 2;
      else if (html.substr(end, 2) == "->") end -= 1;
      else end = html.find("-->", end);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    const bool closing = next == '/';
    const std::size_t name_at = i + (closing ? 2 : 1);
    if (name_at >= n || !is_letter(html[name_at])) {
      // A doctype, a bogus comment, or a "<" that is text.
      if (next == '!' || next == '?' || closing) {
        const std::size_t end = html.find('>', i + 1);
        if (end == std::string_view::npos) break;
        i = end + 1;
      } else {
        ++i;
      }
      continue;
    }
    // Tested before the tag is read, so the tag that crosses the budget still gets the full limit.
    const std::size_t max_attributes =
        comparisons > bounds.comparison_budget ? bounds.attributes_past_budget : bounds.max_attributes;
    const Tag tag = read_tag(html, name_at, i, max_attributes, bounds.max_tag_bytes);
    // A tag with 256 attributes adds 32640.
    comparisons += tag.kept * (tag.kept - (tag.kept > 0 ? 1 : 0)) / 2;
    if (tag.cut) {
      if (tag.end == std::string_view::npos) {
        copy_to(i);
        // Nothing is left for the final copy_to, so the unfinished tag and all after it are gone.
        copied_to = n;
        break;
      }
      // With a limit of 2, `<a x y z>t` comes out as `<a x y>t`.
      copy_to(tag.keep_to);
      storage.push_back('>');
      copied_to = tag.end + 1;
    }
    if (tag.end == std::string_view::npos) break;
    if (!closing) raw = raw_text_name(html.substr(name_at, tag.name_end - name_at));
    // No end tag closes plaintext: the rest of the page is text and holds no tags to bound.
    if (raw == "plaintext") break;
    i = tag.end + 1;
  }
  if (!copied) return html;
  copy_to(n);
  return storage;
}

}  // namespace lumanto::webtools
