// Links of a page as absolute addresses.
#include "webtools/links.h"

#include <gtest/gtest.h>

namespace lumanto::webtools {
namespace {

// Each row goes through resolve_link as base plus href. Fragments, blank text and schemes other
// than http and https give no address, and neither does a base without a scheme, even when the
// href is absolute by itself.
TEST(ResolveLink, Table) {
  struct Case {
    std::string_view base, href;
    // An empty optional means that the href must give no link, which differs from a link with
    // empty text.
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {
      {"https://h/x", "#", {}},
      {"https://h/x", "  #top ", {}},
      {"https://h/x", "", {}},
      {"https://h/x", " \u00a0 ", {}},
      {"https://h/x", "mailto:a@b", {}},
      {"https://h/x", "tel:+34", {}},
      {"https://h/x", "javascript:void(0)", {}},
      {"https://h/x", "JAVASCRIPT:void(0)", {}},
      {"https://h/x", "MAILTO:a@b", {}},
      {"https://h/x", "ftp://h/file", {}},
      {"https://h/x", "data:text/plain,x", {}},
      {"https://h/blog/post", "?page=2", "https://h/blog/post?page=2"},
      {"https://h/x/y/z", "../a/", "https://h/x/a"},
      {"https://h/x/y/z", "/root", "https://h/root"},
      {"https://h/x", "//otro.example/p", "https://otro.example/p"},
      {"http://h/x", "//otro.example/p", "http://otro.example/p"},
      {"https://h/x", "HTTPS://EXAMPLE.COM/Path/", "https://example.com/Path"},
      {"https://h/x", "https://h:443/a", "https://h/a"},
      {"https://h/x", "https://h:8443/a", "https://h:8443/a"},
      {"https://h/x", "https://h/a#", "https://h/a"},
      {"https://h/x", "https://h/a/#frag", "https://h/a"},
      {"https://h/x", "https://h/", "https://h"},
      {"https://h/x", "https://h/a//", "https://h/a"},
      {"https://h/x", "https://h/a?b=/", "https://h/a?b="},
      {"https://h/x", "\\a\\b", "https://h/a/b"},
      {"https://h/x", "a b", "https://h/a%20b"},
      {"https://h/x", "https://bücher.de/", "https://xn--bcher-kva.de"},
      {"https://h/x", "  /spaced  ", "https://h/spaced"},
      {"h.example", "https://h/a", {}},
      {"https://h/x", "https://[::1", {}},
  };
  for (const auto& c : cases) {
    auto got = resolve_link(c.base, c.href);
    if (c.expected) {
      // Comparing whole optionals lets a missing result fail the row with its message instead of
      // being dereferenced.
      EXPECT_EQ(got, std::optional<std::string>(*c.expected)) << c.base << " + " << c.href;
    } else {
      EXPECT_FALSE(got) << c.base << " + " << c.href << " gave " << got.value_or("");
    }
  }
}

}  // namespace
}  // namespace lumanto::webtools
