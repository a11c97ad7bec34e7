// Tags past the bounds are cut before the parser; everything else reaches it as written.
#include "webtools/tag_bounds.h"

#include <gtest/gtest.h>

#include "webtools/extract.h"

namespace lumanto::webtools {
namespace {

TEST(TagBounds, OnlyTagsPastTheBoundsAreCut) {
  struct Case {
    std::string_view html, expected;
  };
  // Two attributes and 16 bytes outside the values.
  const TagBounds small{2, 16};
  const Case cases[] = {
      {"<a x y>t", "<a x y>t"},
      {"<a x y z>t", "<a x y>t"},
      {"<a x=\"1\"y z>t", "<a x=\"1\"y>t"},
      {"<a x='>' y z>t", "<a x='>' y>t"},
      {"<a x = v y=\"w\" z>t", "<a x = v y=\"w\">t"},
      {"</p x y z>t", "</p x y>t"},
      {"<a x y z/>t", "<a x y>t"},
      {"<a abcdefghijklmnop>t", "<a>t"},
      // Values don't count toward the bytes.
      {"<a x=\"0123456789012345678901234567890\">t", "<a x=\"0123456789012345678901234567890\">t"},
      // A tag that never ends is dropped, as the tokenizer drops it.
      {"p<a x y z", "p"},
      {"p<a x y", "p<a x y"},
      // Not tags: comments, raw text, a "<" that is text, a doctype.
      {"<!-- <a x y z> -->", "<!-- <a x y z> -->"},
      {"<!--><a x y z>", "<!--><a x y>"},
      {"<script>if (a <b x y z) {}</script><a x y z>", "<script>if (a <b x y z) {}</script><a x y>"},
      {"<TITLE><a x y z></Title >", "<TITLE><a x y z></Title >"},
      {"<style><a x y z></stylex><a q r s></style>", "<style><a x y z></stylex><a q r s></style>"},
      {"1 < 2 <3 x y z>", "1 < 2 <3 x y z>"},
      {"<!DOCTYPE html x y z><a x y z>", "<!DOCTYPE html x y z><a x y>"},
      {"<plaintext><a x y z>", "<plaintext><a x y z>"},
  };
  for (const Case& c : cases) {
    std::string storage;
    EXPECT_EQ(bound_tags(c.html, storage, small), c.expected) << c.html;
  }
  // Past the page's budget of comparisons, crowded tags keep fewer attributes.
  std::string cut;
  EXPECT_EQ(bound_tags("<a x y><b x y z><c x y>", cut, TagBounds{2, 16, 0, 1}), "<a x y><b x><c x>");
  EXPECT_EQ(bound_tags("<a x y><b x y z><c x y>", cut, TagBounds{2, 16, 1, 1}), "<a x y><b x y><c x>");

  // A page with nothing to cut is not copied.
  const std::string_view page = "<p class=a id=b>texto</p>";
  std::string storage;
  EXPECT_EQ(bound_tags(page, storage).data(), page.data());
}

TEST(TagBounds, TheParserSeesTheCutPage) {
  std::string hostile;
  while (hostile.size() < 2 * 1024 * 1024) hostile += "<a <a ";
  auto empty = HtmlDocument::parse("<title>t</title>" + hostile);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->title(), "t");
  EXPECT_TRUE(empty->anchors().empty());

  // An anchor with a thousand attributes keeps the ones within the bound.
  std::string crowded = "<a href=\"/x\" rel=nofollow";
  for (int i = 0; i < 1000; ++i) crowded += " d" + std::to_string(i);
  auto doc = HtmlDocument::parse(crowded + ">enlace</a><img src=\"data:image/png;base64," + std::string(100000, 'A') + "\" alt=x>");
  ASSERT_TRUE(doc.has_value());
  ASSERT_EQ(doc->anchors().size(), 1u);
  EXPECT_EQ(doc->anchors()[0].href, "/x");
  EXPECT_TRUE(doc->anchors()[0].nofollow);
  EXPECT_EQ(doc->text(), "enlace");
  EXPECT_EQ(doc->images_missing_alt(), 0u);
}

}  // namespace
}  // namespace lumanto::webtools
