/*
 * Pins the text of the content security policy and the two ways it is extended. One adds a script
 * hash to script-src, the other writes the policy into a page as a meta element. The base policy
 * is compared as a whole string, and the hash test measures its result against that same string.
 */
#include "shell/csp.h"

#include <gtest/gtest.h>

namespace lumanto::shell {
namespace {

// Order, spacing and separators are all part of the comparison, so any change to the policy has to
// be repeated here.
const std::string kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: app://localhost; font-src 'self' data:; "
    "connect-src 'self' https:; "
    "object-src 'none'; frame-src 'none'; base-uri 'self'; form-action 'self'";

TEST(ContentSecurityPolicy, TenDirectivesInOrder) {
  EXPECT_EQ(content_security_policy(), kPolicy);
  // Each Windows origin pair is the one app origin here, and the page's own
  // connections go to https addresses only.
  EXPECT_EQ(content_security_policy().size(), kPolicy.size());
  EXPECT_FALSE(content_security_policy().ends_with(";"));
}

TEST(ContentSecurityPolicy, RatesServiceIsOneOrigin) {
  // A scheme and a host (and port) only: a path would narrow nothing, a wildcard would open everything.
  const std::string_view origin = rates_origin();
  EXPECT_TRUE(origin.starts_with("https://") || origin.starts_with("http://127.0.0.1") || origin.starts_with("http://localhost"))
      << origin;
  // The search starts after the scheme: in an https address "://" is at 5, so it begins at 8 and
  // the scheme's own slashes are not taken for a path.
  EXPECT_EQ(origin.find('/', origin.find("://") + 3), std::string_view::npos) << origin;
  EXPECT_EQ(origin.find('*'), std::string_view::npos) << origin;
}

TEST(ContentSecurityPolicy, ScriptHashJoinsScriptSrc) {
  const std::string hash = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
  const std::string policy = policy_with_script_hash(hash);
  EXPECT_NE(policy.find("; script-src 'self' " + hash + "; style-src"), std::string::npos);
  // The one extra character is the space between 'self' and the hash; nothing else may change.
  EXPECT_EQ(policy.size(), kPolicy.size() + 1 + hash.size());
  EXPECT_EQ(policy_with_script_hash(""), kPolicy);
}

// The element goes right after the opening head tag, whatever its case or attributes; without a
// head it follows the html tag, and without either it comes first in the text.
TEST(ContentSecurityPolicy, MetaGoesFirstIntoTheHead) {
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"P\">";
  struct Case {
    std::string_view html;
    std::string_view expected_prefix;
  } cases[] = {
      {"<!doctype html><html lang=\"es\"><head><meta charset=\"UTF-8\"></head></html>",
       "<!doctype html><html lang=\"es\"><head>"},
      {"<!DOCTYPE html><HTML><HEAD class=\"x\"><title>t</title></HEAD></HTML>",
       "<!DOCTYPE html><HTML><HEAD class=\"x\">"},
      // <header> is not <head>
      {"<html><body><header>h</header></body></html>", "<html>"},
      {"<p>no html element</p>", ""},
  };
  for (const auto& c : cases) {
    std::string out = insert_policy_meta(c.html, "P");
    EXPECT_EQ(out.substr(0, c.expected_prefix.size() + meta.size()),
              std::string(c.expected_prefix) + meta)
        << c.html;
    // The prefix check sees only the start; the length shows that the rest of the page was neither
    // cut nor doubled.
    EXPECT_EQ(out.size(), c.html.size() + meta.size());
  }
}

}  // namespace
}  // namespace lumanto::shell
