/*
 * Collects a page's head values into one JSON object and derives two displays from it. The values
 * are first stored under their keys, then a single pass over them builds both the display rows and
 * the plain text listing, so the two have the same order and the same labels. The address is part
 * of the tags and heads the text, but gets no row.
 */
#include "webtools/meta_tags.h"

#include <optional>
#include <string>
#include <vector>

#include "webtools/extract.h"
#include "webtools/unicode.h"

namespace lumanto::webtools {

namespace {

// "og description" -> "Og Description".
std::string row_name(std::string_view label) {
  // Splitting on spaces drops empty words, so a run of spaces in the label ends up as one.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < label.size()) {
    while (i < label.size() && label[i] == ' ') ++i;
    std::size_t j = i;
    while (j < label.size() && label[j] != ' ') ++j;
    if (j > i) words.push_back(label.substr(i, j - i));
    i = j;
  }
  std::string out;
  for (std::string_view w : words) {
    if (!out.empty()) out.push_back(' ');
    std::size_t len = 0;
    // Sets `len` to the bytes of the word's first character, so that a multibyte letter is raised
    // whole and not cut.
    code_point_at(w, 0, len);
    out += unicode_upper(w.substr(0, len));
    out += w.substr(len);
  }
  return out;
}

}  // namespace

nlohmann::json extract_meta_tags(const HtmlDocument& doc, std::string_view address) {
  // Open Graph tags are looked up by their property attribute, the Twitter ones by name.
  auto by_name = [&](std::string_view name) { return doc.meta_content(name, std::nullopt); };
  auto by_property = [&](std::string_view property) { return doc.meta_content(std::nullopt, property); };

  nlohmann::json tags;
  tags["url"] = std::string(address);
  tags["title"] = doc.title();
  tags["description"] = by_name("description");
  tags["keywords"] = by_name("keywords");
  tags["robots"] = by_name("robots");
  tags["canonical"] = doc.canonical();
  tags["og_title"] = by_property("og:title");
  tags["og_description"] = by_property("og:description");
  tags["og_image"] = by_property("og:image");
  tags["og_url"] = by_property("og:url");
  tags["og_type"] = by_property("og:type");
  tags["twitter_card"] = by_name("twitter:card");
  tags["twitter_title"] = by_name("twitter:title");
  tags["twitter_description"] = by_name("twitter:description");
  tags["twitter_image"] = by_name("twitter:image");
  tags["viewport"] = by_name("viewport");
  tags["charset"] = doc.charset();

  std::string text = "URL: " + std::string(address) + "\n";
  nlohmann::json rows = nlohmann::json::array();
  // The JSON object keeps its keys sorted, so the rows start with "canonical" whatever the order
  // of the assignments above.
  for (const auto& [key, value] : tags.items()) {
    if (key == "url") continue;
    std::string label = key;
    for (char& c : label)
      if (c == '_') c = ' ';
    // get_ref throws if the value is not a string, so a tag added above must be stored as one.
    const std::string& v = value.get_ref<const std::string&>();
    // The dash is for display only: in `tags` a missing value stays an empty string.
    const std::string shown = v.empty() ? "—" : v;
    text += "\n" + label + ": " + shown;
    rows.push_back({{"name", row_name(label)}, {"value", shown}});
  }

  nlohmann::json reply;
  // Moved only now, because the loop above reads the values by reference.
  reply["tags"] = std::move(tags);
  reply["rows"] = std::move(rows);
  reply["text"] = std::move(text);
  return reply;
}

}  // namespace lumanto::webtools
