/*
 * Builds small in-memory asset tables from brotli streams and checks how a request path becomes a
 * stored file, its bytes and its content type. TestTable compresses each file and rebuilds the
 * record array that the AssetTable points to. Tests then look paths up through resolve_asset,
 * which applies fallbacks, or take a record with find_exact and hand it to decompress. The records
 * point into strings owned by the TestTable, so it has to outlive whatever was looked up in it.
 */
#include "shell/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace lumanto::shell {
namespace {

// A table built the way the embedder builds it: brotli streams by path.
class TestTable {
 public:
  // Returns void because ASSERT_TRUE needs that; a failed compression leaves this function only,
  // and the calling test carries on without the file.
  void add(std::string path, const std::string& content) {
    // Goes in as the capacity of the output buffer and comes back as the number of bytes written,
    // which is why the buffer is cut to it afterwards.
    std::size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 64;
    std::string out(size, '\0');
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                      content.size(),
                                      reinterpret_cast<const uint8_t*>(content.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    paths_.push_back(std::move(path));
    data_.push_back(std::move(out));
    rebuild();
  }
  const AssetTable& table() const { return table_; }

 private:
  // Starts over on each add, since growing records_ may move its storage and leave table_ with an
  // old pointer and count.
  void rebuild() {
    records_.clear();
    for (std::size_t i = 0; i < paths_.size(); ++i)
      records_.push_back({paths_[i], reinterpret_cast<const unsigned char*>(data_[i].data()),
                          data_[i].size()});
    table_ = {records_.data(), records_.size(), "'sha256-x'"};
  }
  std::deque<std::string> paths_;
  // A deque leaves existing elements in place on push_back. A short stream may sit inside the
  // string object itself, so moving the strings, as a vector would, could invalidate the data
  // pointers.
  std::deque<std::string> data_;
  std::vector<EmbeddedAsset> records_;
  AssetTable table_;
};

// Turns a miss into "(none)", which cannot be mistaken for a stored path because those start with
// a slash.
std::string served(const AssetTable& table, std::string_view path) {
  const EmbeddedAsset* a = resolve_asset(table, path);
  return a == nullptr ? "(none)" : std::string(a->path);
}

// The order is exact path, path + ".html", path + "/index.html", then the entry document. For
// "/docs" the first two miss and "/docs/index.html" answers; "/login" misses all three and gets
// "/index.html". A missing leading slash is added before the lookup.
TEST(AssetTable, RequestPathsResolveInFallbackOrder) {
  TestTable t;
  t.add("/index.html", "<!doctype html>");
  t.add("/assets/index-1a2b3c4d.js", "console.log(1)");
  t.add("/about.html", "about");
  t.add("/about/index.html", "about folder");
  t.add("/docs/index.html", "docs");
  t.add("/brand/lumanto-logo.png", "png");

  struct Case {
    std::string_view request;
    std::string_view answer;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-1a2b3c4d.js", "/assets/index-1a2b3c4d.js"},
      {"/brand/lumanto-logo.png", "/brand/lumanto-logo.png"},
      // path + ".html" comes before path + "/index.html"
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      // history routes of the interface answer the entry document
      {"/pdf/merge-pdf", "/index.html"},
      {"/login", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      // lookups are exact
      {"/INDEX.HTML", "/index.html"},
      {"/Brand/lumanto-logo.png", "/index.html"},
      {"brand/lumanto-logo.png", "/brand/lumanto-logo.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(served(t.table(), c.request), c.answer) << c.request;
}

TEST(AssetTable, NoEntryDocumentAnswersNothingForUnknownPaths) {
  TestTable t;
  t.add("/assets/app.js", "x");
  // With no "/index.html" in the table the last fallback has nothing to give, so the result is
  // null.
  EXPECT_EQ(resolve_asset(t.table(), "/nope"), nullptr);
  EXPECT_NE(resolve_asset(t.table(), "/assets/app.js"), nullptr);
}

TEST(AssetTable, DecompressGivesTheOriginalBytes) {
  TestTable t;
  std::string big;
  // 7919 % 26 is 15, so the text runs a, p, e and on through all 26 letters before repeating. The
  // largest product, 199999 * 7919, is about 1.58 billion and still fits a 32-bit int.
  for (int i = 0; i < 200000; ++i) big += char('a' + (i * 7919) % 26);
  t.add("/index.html", "<!doctype html><div id=\"root\"></div>");
  t.add("/assets/big.js", big);
  t.add("/empty.txt", "");
  EXPECT_EQ(*decompress(*find_exact(t.table(), "/index.html")), "<!doctype html><div id=\"root\"></div>");
  EXPECT_EQ(*decompress(*find_exact(t.table(), "/assets/big.js")), big);
  // An empty file must give an optional that holds an empty string, not an empty optional, which
  // would mean a damaged stream.
  EXPECT_EQ(*decompress(*find_exact(t.table(), "/empty.txt")), "");
}

TEST(AssetTable, DamagedStreamsGiveNothing) {
  TestTable t;
  std::string text(5000, 'q');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 23);
  t.add("/a.js", text);
  // Refers to an element of the table's record array, so no further add() may happen while it is
  // in use.
  const EmbeddedAsset& good = *find_exact(t.table(), "/a.js");
  // Same bytes with half the length: the stream starts correctly but stops before its end, and the
  // partial output must not be returned.
  EmbeddedAsset truncated{good.path, good.data, good.size / 2};
  EXPECT_FALSE(decompress(truncated).has_value());
  const unsigned char junk[] = {0xff, 0xfe, 0x00, 0x13, 0x37, 0x42, 0x99, 0x01};
  EmbeddedAsset garbage{"/g", junk, sizeof junk};
  EXPECT_FALSE(decompress(garbage).has_value());
}

// The extension is matched without regard to case, as "/x.SVG" shows. Only a dot in the last path
// segment counts: "/dir.d/file" has none there and gets the generic binary type.
TEST(AssetTable, ContentTypesByKind) {
  struct Case {
    std::string_view path;
    std::string_view type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-1a2b3c4d.js", "text/javascript"},
      {"/assets/index-1a2b3c4d.css", "text/css"},
      {"/brand/lumanto-logo.png", "image/png"},
      {"/brand/lumanto-icon.ico", "image/x-icon"},
      {"/brand/README.md", "text/markdown"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/x.SVG", "image/svg+xml"},
      {"/noextension", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
  EXPECT_TRUE(is_html("/index.html"));
  EXPECT_FALSE(is_html("/assets/index.js"));
}

}  // namespace
}  // namespace lumanto::shell
