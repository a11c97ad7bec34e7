#include "webtools/extract.h"

#include "core/text.h"
#include "webtools/regex.h"

namespace lumanto::webtools {

namespace {

std::string trimmed(std::string_view s) { return std::string(core::trim(s)); }

// A backslash before each character that would otherwise mean something to
// the pattern, so that a meta name matches as written.
std::string escape_name(std::string_view name) {
  static constexpr std::string_view kSpecial = "#$&()*+-.?[\\]^{|}~";
  std::string out;
  for (char c : name) {
    if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::optional<std::string> meta_lookup(std::string_view page, std::string_view attribute, std::string_view value) {
  const std::string v = escape_name(value);
  const std::string a(attribute);
  const std::string pattern = "(?is)<meta\\s[^>]*" + a + "\\s*=\\s*[\"']" + v +
                              "[\"'][^>]*content\\s*=\\s*[\"']([^\"']*)[\"']|<meta\\s[^>]*content\\s*=\\s*[\"']([^\"']*)[\"'][^>]*" +
                              a + "\\s*=\\s*[\"']" + v + "[\"']";
  auto re = Regex::compile(pattern);
  if (!re) return std::nullopt;
  auto m = re->find(page);
  if (!m) return std::nullopt;
  if (m->groups[1]) return trimmed(*m->groups[1]);
  if (m->groups[2]) return trimmed(*m->groups[2]);
  return std::string();
}

}  // namespace

std::string extract_title(std::string_view page) {
  auto re = Regex::compile("(?is)<title[^>]*>(.*?)</title>");
  if (!re) return {};
  auto m = re->find(page);
  if (!m) return {};
  return trimmed(strip_html_tags(m->group_or_empty(1)));
}

std::string meta_content(std::string_view page, std::optional<std::string_view> name,
                         std::optional<std::string_view> property) {
  if (name) {
    // A tag with the name answers, even with an empty content.
    if (auto found = meta_lookup(page, "name", *name)) return *found;
  }
  if (property) {
    if (auto found = meta_lookup(page, "property", *property)) return *found;
  }
  return {};
}

std::string extract_canonical(std::string_view page) {
  auto re = Regex::compile(
      "(?is)<link\\s[^>]*rel\\s*=\\s*[\"'][^\"']*canonical[^\"']*[\"'][^>]*href\\s*=\\s*[\"']([^\"']+)[\"']|"
      "<link\\s[^>]*href\\s*=\\s*[\"']([^\"']+)[\"'][^>]*rel\\s*=\\s*[\"'][^\"']*canonical[^\"']*[\"']");
  if (!re) return {};
  auto m = re->find(page);
  if (!m) return {};
  return trimmed(m->groups[1] ? *m->groups[1] : m->group_or_empty(2));
}

std::string strip_html_tags(std::string_view text) {
  auto re = Regex::compile("(?is)<[^>]+>");
  if (!re) return std::string(text);
  return re->remove_all(text);
}

std::size_t count_tag(std::string_view page, std::string_view tag) {
  auto re = Regex::compile("(?i)<" + std::string(tag) + "\\b");
  if (!re) return 0;
  return re->count(page);
}

}  // namespace lumanto::webtools
