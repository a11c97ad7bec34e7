/*
 * Path helpers for the PDF operations: tidying and displaying paths, checking an input file, and
 * putting a finished file in its place. Replacement goes through a temporary file beside the
 * target and a rename, so the target changes in one step and not while bytes are being copied.
 * temp_sibling picks the name, replace_file does the final rename, and copy_file_into_place joins
 * the two. File system errors come back as results, except in absolute_path, which falls back to
 * its input.
 */
#include "pdf/paths.h"

#include <cstdio>
#include <system_error>

#include "core/uuid.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;

// Drops empty and "." components but keeps "..", since removing it could change the meaning where
// symbolic links are involved. "/a//b/./" becomes "/a/b", and empty text stays empty.
fs::path normalize_path(std::string_view text) {
  bool absolute = !text.empty() && text.front() == '/';
  std::vector<std::string_view> parts;
  bool leading_dot = false;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t j = text.find('/', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view part = text.substr(i, j - i);
    if (part == ".") {
      // Only a "." that opens a relative path is remembered, so "./a" stays "./a" while "a/./b"
      // becomes "a/b".
      if (!absolute && parts.empty() && i == 0) leading_dot = true;
    } else if (!part.empty()) {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  if (absolute) out = "/";
  else if (leading_dot) out = parts.empty() ? "." : "./";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return fs::path(out);
}

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_len(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xc0) != 0x80) return 0;
  std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(i + k) & 0x3f);
  // Smallest code point for each length, indexed by n, to refuse overlong forms: C0 80 decodes to
  // 0, below the 0x80 that two bytes require. Surrogates and values above 0x10ffff are refused as
  // well.
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}
}  // namespace

// Each undecodable byte becomes one U+FFFD and the scan moves on by a single byte, so valid text
// after it is kept. The result is for display: different paths can give the same text.
std::string lossy_path_text(const fs::path& path) {
  const std::string& s = path.native();
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_len(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

std::vector<std::string> paths_to_strings(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(lossy_path_text(p));
  return out;
}

// Lowers ASCII letters only: "A.PDF" gives "pdf", and a name without an extension gives an empty
// string.
std::string lower_extension(const fs::path& path) {
  std::string ext = path.extension().native();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// status follows symbolic links, so a link to a regular file passes. The extension is checked on
// the given path, not on the link's destination.
core::Result<void> validate_pdf_path(const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st))
    return core::fail(core::AppError::validation("El archivo no existe: " + lossy_path_text(path)));
  if (!fs::is_regular_file(st)) return core::fail(core::AppError::validation("La ruta no es un archivo"));
  if (lower_extension(path) != "pdf")
    return core::fail(core::AppError::validation("Solo se permiten archivos .pdf"));
  return {};
}

core::Result<void> ensure_parent_dir(const fs::path& path) {
  fs::path parent = path.parent_path();
  // A bare file name has no parent to create.
  if (parent.empty()) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return core::fail(core::AppError::io(ec));
  return {};
}

// ".." is resolved on the text alone, without consulting symbolic links.
fs::path absolute_path(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  return ec ? path : abs.lexically_normal();
}

// Staying in the target's directory keeps the later rename within one file system in the ordinary
// case; the UUID keeps concurrent writers from sharing a name.
fs::path temp_sibling(const fs::path& target) {
  fs::path name = "." + target.filename().native() + ".lm-tmp-" + core::uuid_v4();
  return target.parent_path() / name;
}

// Takes over `temp`: it either becomes the target or, if the rename fails, is removed on a
// best-effort basis. The rename error is the one reported.
core::Result<void> replace_file(const fs::path& temp, const fs::path& target) {
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return core::fail(core::AppError::io(ec));
  }
  return {};
}

core::Result<void> copy_file_into_place(const fs::path& source, const fs::path& target) {
  fs::path temp = temp_sibling(target);
  std::error_code ec;
  fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
  // A failed copy may leave a partial temporary file, so it is removed; the target has not been
  // touched yet.
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return core::fail(core::AppError::io(ec));
  }
  return replace_file(temp, target);
}

}  // namespace lumanto::pdf
