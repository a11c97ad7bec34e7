// The meta tag extraction: seventeen tags, sixteen rows, one listing.
#include "webtools/meta_tags.h"

#include <gtest/gtest.h>

namespace lumanto::webtools {
namespace {

// The page as the tools receive it.
HtmlDocument parsed(std::string_view page) { return HtmlDocument::parse(page).value(); }

// Seventeen tags but sixteen rows: the address is a tag without a row. A missing tag is an empty
// string under "tags" and a dash under "rows" and in the text, so the two forms must not be mixed.
TEST(ExtractMetaTags, AnEmptyPageGivesDashesEverywhere) {
  auto r = extract_meta_tags(parsed("<html></html>"), "https://x.example/");
  ASSERT_EQ(r["tags"].size(), 17u);
  ASSERT_EQ(r["rows"].size(), 16u);
  for (const auto& [key, value] : r["tags"].items()) {
    if (key != "url") {
      EXPECT_EQ(value, "") << key;
    }
  }
  for (const auto& row : r["rows"]) EXPECT_EQ(row["value"], "—");
  const std::string text = r["text"];
  // Two line breaks follow the address and fifteen separate the sixteen tag lines, 17 in all. The
  // listing therefore ends without a line break.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17);
  EXPECT_TRUE(text.starts_with("URL: https://x.example/\n\ncanonical: —\ncharset: —\ndescription: —\n"));
  EXPECT_TRUE(text.ends_with("\ntwitter title: —\nviewport: —"));
  EXPECT_EQ(r.dump().substr(0, 9), "{\"rows\":[");
}

// The og tags are looked up by property and the twitter ones by name, so the two marked "no" use
// the wrong attribute and stay empty. The charset comes out of the http-equiv content when there
// is no charset attribute.
TEST(ExtractMetaTags, ValuesRowsAndWhereEachIsLookedUp) {
  const std::string page =
      "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
      "<title>Título</title><meta name=\"description\" content=\"\">"
      "<meta property=\"og:title\" content=\"OG título\"><meta name=\"og:image\" content=\"no\">"
      "<meta property=\"twitter:title\" content=\"no\"><meta name=\"twitter:card\" content=\"summary\">"
      "<meta name=\"robots\" content=\"index\"></head>";
  auto r = extract_meta_tags(parsed(page), "");
  EXPECT_EQ(r["tags"]["charset"], "UTF-8");
  EXPECT_EQ(r["tags"]["og_title"], "OG título");
  EXPECT_EQ(r["tags"]["og_image"], "");
  EXPECT_EQ(r["tags"]["twitter_title"], "");
  EXPECT_EQ(r["tags"]["twitter_card"], "summary");
  EXPECT_EQ(r["tags"]["url"], "");
  const auto& rows = r["rows"];
  // Rows are checked by position: they follow the order of the text listing, where the description
  // comes third. A description that is present but empty shows the same dash as a missing one.
  EXPECT_EQ(rows[2], nlohmann::json({{"name", "Description"}, {"value", "—"}}));
  EXPECT_EQ(rows[6], nlohmann::json({{"name", "Og Title"}, {"value", "OG título"}}));
  EXPECT_EQ(rows[14], nlohmann::json({{"name", "Twitter Title"}, {"value", "—"}}));
  const std::string text = r["text"];
  EXPECT_TRUE(text.starts_with("URL: \n\n"));
  EXPECT_NE(text.find("\nog title: OG título\n"), std::string::npos);
}

// Letters, digits, "-" and "_" stay in the value. "ISO_8859-1;x" ends at the semicolon.
TEST(ExtractMetaTags, CharsetIsCutAtTheFirstOtherCharacter) {
  EXPECT_EQ(extract_meta_tags(parsed("<meta charset=utf-8>"), "")["tags"]["charset"], "utf-8");
  EXPECT_EQ(extract_meta_tags(parsed("<meta charset=\"ISO_8859-1;x\">"), "")["tags"]["charset"], "ISO_8859-1");
}

}  // namespace
}  // namespace lumanto::webtools
