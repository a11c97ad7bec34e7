// Every case of the web-platform-tests URL table (tests/fixtures/url), read
// as a browser reads `new URL(input, base)`.
#include "core/url.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "support/temp_home.h"
#include "support/url_table.h"

namespace lumanto::core {
namespace {

Json load_table() { return testkit::load_url_table(testkit::fixtures_dir() / "url" / "urltestdata.json"); }

// query() comes without its question mark while the table's "search" has it. An empty query gives
// an empty string, not a lone "?".
std::string search_of(const Url& u) { return u.query().empty() ? "" : "?" + std::string(u.query()); }
std::string hash_of(const Url& u) { return u.fragment().empty() ? "" : "#" + std::string(u.fragment()); }
// The table's "host" includes the port and its "hostname" does not, so the port is joined on here,
// and only when the URL has one.
std::string host_of(const Url& u) {
  std::string h(u.host());
  if (!u.port().empty()) h += ":" + std::string(u.port());
  return h;
}

TEST(WhatwgUrl, EveryCaseOfTheWebPlatformTable) {
  const Json table = load_table();
  int cases = 0;
  for (const Json& c : table) {
    // Entries that are not objects, such as the table's comment strings, hold no case and stay out
    // of the count.
    if (!c.is_object()) continue;
    ++cases;
    const std::string input = c["input"].get<std::string>();
    SCOPED_TRACE("input: " + input + "  base: " + c["base"].dump());
    std::optional<Url> parsed;
    if (c["base"].is_null()) {
      parsed = parse_url(input);
    } else {
      auto base = parse_url(c["base"].get<std::string>());
      ASSERT_TRUE(base) << "base does not parse";
      parsed = parse_url(input, *base);
    }
    // A failing case has no parts to compare. The message reads parsed only when the expectation
    // fails, which is when it holds a value.
    if (c.contains("failure")) {
      EXPECT_FALSE(parsed) << "parsed as " << parsed->href();
      continue;
    }
    ASSERT_TRUE(parsed);
    const Url& u = *parsed;
    EXPECT_EQ(u.href(), c["href"].get<std::string>());
    // scheme() has no colon but the table's "protocol" does, as in "https" and "https:".
    EXPECT_EQ(std::string(u.scheme()) + ":", c["protocol"].get<std::string>());
    EXPECT_EQ(u.username(), c["username"].get<std::string>());
    EXPECT_EQ(u.password(), c["password"].get<std::string>());
    EXPECT_EQ(host_of(u), c["host"].get<std::string>());
    EXPECT_EQ(u.host(), c["hostname"].get<std::string>());
    EXPECT_EQ(u.port(), c["port"].get<std::string>());
    EXPECT_EQ(u.pathname(), c["pathname"].get<std::string>());
    EXPECT_EQ(search_of(u), c["search"].get<std::string>());
    EXPECT_EQ(hash_of(u), c["hash"].get<std::string>());
    if (c.contains("origin")) {
      EXPECT_EQ(u.origin(), c["origin"].get<std::string>());
    }
    // The serialised form reads back as itself.
    auto again = parse_url(u.href());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->href(), u.href());
  }
  // An exact count keeps a truncated or half-skipped table from passing.
  EXPECT_EQ(cases, 601);
}

}  // namespace
}  // namespace lumanto::core
