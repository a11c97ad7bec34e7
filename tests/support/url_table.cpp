/*
 * Loads a JSON file by rewriting its raw text first and parsing the result, so the repair works on
 * escapes as written, before any string is decoded.
 */
#include "support/url_table.h"

#include <fstream>
#include <sstream>
#include <string>

namespace lumanto::testkit {

namespace {

std::string replace_lone_surrogates(const std::string& text) {
  auto escape_at = [&](std::size_t i, unsigned& value) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    value = static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // An escaped backslash is copied as a pair, so the u after it isn't taken for the start of an
    // escape.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      i += 2;
      continue;
    }
    unsigned v = 0, next = 0;
    if (escape_at(i, v) && v >= 0xD800 && v <= 0xDFFF) {
      // A high surrogate followed at once by a low one is a valid pair: its 12 characters stay.
      if (v <= 0xDBFF && escape_at(i + 6, next) && next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

}  // namespace

Json load_url_table(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  return Json::parse(replace_lone_surrogates(ss.str()));
}

}  // namespace lumanto::testkit
