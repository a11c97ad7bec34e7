#pragma once
// The interface's files, brotli-compressed and embedded at build time, and
// the lookup the app scheme serves them by.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumanto::shell {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-1a2b3c4d.js", ...
  const unsigned char* data;  // brotli stream
  std::size_t size;
};

struct AssetTable {
  const EmbeddedAsset* assets = nullptr;
  std::size_t count = 0;
  // The module script's source hash in policy form: 'sha256-<Base64>'.
  std::string_view script_hash;
};

// The table the build embedded into the program.
const AssetTable& embedded_assets();

inline constexpr std::string_view kEntryDocument = "/index.html";

// Exact path match.
const EmbeddedAsset* find_exact(const AssetTable& table, std::string_view path);

// The asset that answers a request path: the path itself, the path with
// ".html", the path as a folder holding "index.html", then the entry document.
// Null only when the table has no entry document either.
const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view path);

// The content type by the file's kind.
std::string_view content_type_for(std::string_view path);
bool is_html(std::string_view path);

// The asset's original bytes; nothing when the stream is damaged.
std::optional<std::string> decompress(const EmbeddedAsset& asset);

}  // namespace lumanto::shell
