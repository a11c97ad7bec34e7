/*
 * Finds the embedded file that answers a request path, names its content type and unpacks its
 * bytes. resolve_asset tries a few spellings of the path through find_exact and ends at the entry
 * document, so an unknown path still gets a page. The content type comes from the extension alone,
 * so after such a fallback it must be asked for the found asset's own path, not the requested one.
 * decompress unpacks the whole stream anew at each call, as no state is kept between calls.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace lumanto::shell {

namespace {

// The dot is looked for only after the last slash: "/v1.2/readme" has no extension, "/a/b.min.js"
// gives "js". The result points into `path` and must not outlive it.
std::string_view extension_of(std::string_view path) {
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// Only `a` is folded to lower case, so `b` must be lower case already, as the keys of kTypes are.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

const EmbeddedAsset* find_exact(const AssetTable& table, std::string_view path) {
  for (std::size_t i = 0; i < table.count; ++i)
    if (table.assets[i].path == path) return &table.assets[i];
  return nullptr;
}

const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view path) {
  // "docs" becomes "/docs", then "/docs.html" and "/docs/index.html" are tried; an empty path
  // becomes "/" and finds "/index.html".
  std::string p(path.empty() ? "/" : path);
  if (p.front() != '/') p.insert(p.begin(), '/');
  if (const auto* a = find_exact(table, p)) return a;
  // A folder path ends in "/" already; don't look for "/.html" or "//index.html".
  if (p.back() != '/') {
    if (const auto* a = find_exact(table, p + ".html")) return a;
    if (const auto* a = find_exact(table, p + "/index.html")) return a;
  } else if (const auto* a = find_exact(table, p + "index.html")) {
    return a;
  }
  return find_exact(table, kEntryDocument);
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"png", "image/png"},
      {"ico", "image/x-icon"},
      {"svg", "image/svg+xml"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"json", "application/json"},
      {"md", "text/markdown"},
      {"txt", "text/plain"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"wasm", "application/wasm"},
  }};
  auto ext = extension_of(path);
  for (const auto& [e, type] : kTypes)
    if (iequals(ext, e)) return type;
  return "application/octet-stream";
}

bool is_html(std::string_view path) { return content_type_for(path) == "text/html"; }

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 64 * 1024> chunk;
  const uint8_t* next_in = asset.data;
  std::size_t avail_in = asset.size;
  BrotliDecoderResult result;
  do {
    uint8_t* next_out = reinterpret_cast<uint8_t*>(chunk.data());
    std::size_t avail_out = chunk.size();
    // The decoder moves next_in and avail_in on by itself, so the next round continues where this
    // one stopped; avail_out returns the unused room, which gives the bytes to append.
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(chunk.data(), chunk.size() - avail_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // A stream cut short asks for more input that will never come.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace lumanto::shell
