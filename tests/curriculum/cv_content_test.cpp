// What the host reads of a résumé's content: the accent rule and the
// sections' order.
#include <gtest/gtest.h>

#include "curriculum/cv_content.h"

using namespace lumanto;
using curriculum::SortedJson;

namespace {

TEST(CvContent, AccentRule) {
  struct Case {
    std::string request;
    SortedJson content;
    std::string hex;
  };
  // A request that isn't blank decides alone: a bad one such as "#abc" gives the default 4F46E5. A
  // blank one turns to the content, where customAccent shadows custom_accent as soon as the key
  // exists, even with null or blanks. Leading hashes are all dropped. "+f+f+f" passes because each
  // pair may carry a plus sign, giving 0F three times, while "é1234" is six bytes but not hex.
  const Case cases[] = {
      {"  #1E3A5F ", {{"customAccent", "#0f766e"}}, "1E3A5F"},
      {"", {{"customAccent", "#0f766e"}}, "0F766E"},
      {" \t", {{"custom_accent", "#123abc"}}, "123ABC"},
      {"", {{"customAccent", nullptr}, {"custom_accent", "#123abc"}}, "4F46E5"},
      {"", {{"customAccent", "  "}, {"custom_accent", "#123abc"}}, "4F46E5"},
      {"", {{"customAccent", 5}}, "4F46E5"},
      {"a1b2c3", nullptr, "A1B2C3"},
      {"##a1b2c3", nullptr, "A1B2C3"},
      {"#abc", nullptr, "4F46E5"},
      {"#4f46e5ff", nullptr, "4F46E5"},
      {"#4g46e5", nullptr, "4F46E5"},
      {"+f+f+f", nullptr, "0F0F0F"},
      {"-1ffff", nullptr, "4F46E5"},
      {" 1 1 1", nullptr, "4F46E5"},
      {"é1234", nullptr, "4F46E5"},
      {"", "texto", "4F46E5"},
      {"", SortedJson::array({"#ffffff"}), "4F46E5"},
  };
  for (const auto& c : cases) {
    auto accent = curriculum::resolve_cv_accent(c.request, c.content);
    EXPECT_EQ(accent.hex, c.hex) << c.request << " " << c.content.dump();
  }
  auto fallback = curriculum::resolve_cv_accent("", nullptr);
  // The default 4F46E5 split into its bytes: 0x4F is 79, 0x46 is 70 and 0xE5 is 229.
  EXPECT_EQ((std::array<int, 3>{fallback.red, fallback.green, fallback.blue}), (std::array<int, 3>{79, 70, 229}));
}

TEST(CvContent, SectionsInOrder) {
  // A null visible leaves the key out altogether, so most rows also check that a section without
  // it is shown.
  auto section = [](std::string id, SortedJson visible = nullptr) {
    SortedJson s = {{"id", id}, {"type", id}};
    if (!visible.is_null()) s["visible"] = visible;
    return s;
  };
  SortedJson three = SortedJson::array({section("summary"), section("skills"), section("experience")});
  struct Case {
    SortedJson content;
    std::vector<std::string> ids;
  };
  // The order list decides: an empty one gives no sections, a repeated id gives its section twice,
  // and numbers or unknown ids are passed over. Only the boolean false hides a section, not the
  // string "false". Ids match exactly, so "summary " with its trailing space is not found.
  const Case cases[] = {
      {{{"sections", three}, {"sectionOrder", SortedJson::array()}}, {}},
      {{{"sections", three}, {"sectionOrder", {"skills", "summary"}}}, {"skills", "summary"}},
      {{{"sections", three}, {"sectionOrder", {"skills", "skills", 5, "nope"}}}, {"skills", "skills"}},
      {{{"sections", SortedJson::array({section("a", false), section("b", "false"), section("c", true)})},
        {"sectionOrder", {"a", "b", "c"}}},
       {"b", "c"}},
      {{{"sections", SortedJson::array({section("summary "), "text", {{"id", 3}}})}, {"sectionOrder", {"summary"}}},
       {}},
      {nullptr, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ids;
    for (const auto* s : curriculum::cv_sections_in_order(c.content)) ids.push_back((*s)["id"]);
    EXPECT_EQ(ids, c.ids) << c.content.dump();
  }
  // The later of two sections with one id wins; without an order, every section.
  SortedJson twice = {{"sections", {{{"id", "summary"}, {"n", 1}}, {{"id", "summary"}, {"n", 2}}}},
                      {"sectionOrder", {"summary"}}};
  auto out = curriculum::cv_sections_in_order(twice);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ((*out[0])["n"], 2);
  // The argument is a temporary that ends with this statement, so the returned pointers are
  // counted and not followed.
  EXPECT_EQ(curriculum::cv_sections_in_order({{"sections", three}}).size(), 3u);
}

TEST(CvContent, TextRule) {
  // Only a string member gives text, trimmed of the no-break space too. A number, an object, null,
  // a missing key or a value that is no object gives an empty string.
  SortedJson v = {{"a", " x\u00a0"}, {"n", 5}, {"o", {{"a", "y"}}}, {"z", nullptr}};
  EXPECT_EQ(curriculum::json_text(v, "a"), "x");
  for (const char* key : {"n", "o", "z", "missing"}) EXPECT_EQ(curriculum::json_text(v, key), "") << key;
  EXPECT_EQ(curriculum::json_text("text", "a"), "");
}

}  // namespace
