/*
 * Takes paths apart, checks them and builds new ones. Normalising and the name, extension and
 * parent lookups share split and work on text alone, while the PDF check and the folder helpers
 * ask the filesystem. To undo created folders, missing_folders has to run before anything is
 * written, because it lists what is absent at that moment; remove_empty_folders then takes that
 * list in the same order.
 */
#include "core/path_rules.h"

#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "core/text.h"

namespace lumanto::core {

namespace fs = std::filesystem;

namespace {

// The names are views into the text given to split, so that text must outlive this.
struct Parts {
  bool absolute = false;
  std::vector<std::string_view> names;
};

// "/a//./b/" gives absolute with "a" and "b"; "./a" keeps its "." as the first name. ".." is kept
// as an ordinary name, since dropping it with its neighbour could change the target when that
// neighbour is a link.
Parts split(std::string_view path) {
  Parts p;
  p.absolute = !path.empty() && path.front() == '/';
  std::size_t i = 0;
  bool first = true;
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(i, end - i);
    // "." is dropped except as the first component of a relative path.
    if (!name.empty() && (name != "." || (first && !p.absolute))) p.names.push_back(name);
    first = false;
    i = end + 1;
  }
  return p;
}

}  // namespace

std::string normalize_path(std::string_view path) {
  Parts p = split(path);
  std::string out = p.absolute ? "/" : "";
  for (std::size_t k = 0; k < p.names.size(); ++k) {
    if (k > 0) out += '/';
    out += p.names[k];
  }
  return out;
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

Result<void> require_absolute_path(std::string_view path) {
  if (path.empty()) return fail(AppError::validation("La ruta está vacía."));
  if (!is_absolute_path(path)) return fail(AppError::validation("Usa una ruta absoluta: " + to_utf8_lossy(path)));
  return {};
}

// A trailing slash leaves no component, so "/a/b/" still answers "b".
std::optional<std::string> file_name_of(std::string_view path) {
  Parts p = split(path);
  if (p.names.empty()) return std::nullopt;
  std::string_view last = p.names.back();
  if (last == ".." || last == ".") return std::nullopt;
  return std::string(last);
}

// "a.tar.gz" gives "gz" and ".profile" gives nothing, but "a." gives an empty string rather than
// nothing.
std::optional<std::string> extension_of(std::string_view path) {
  auto name = file_name_of(path);
  if (!name) return std::nullopt;
  auto dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives an empty string; only a path without
// components gives nothing.
std::optional<std::string> parent_of(std::string_view path) {
  Parts p = split(path);
  if (p.names.empty()) return std::nullopt;
  std::string out = p.absolute ? "/" : "";
  for (std::size_t k = 0; k + 1 < p.names.size(); ++k) {
    if (k > 0) out += '/';
    out += p.names[k];
  }
  if (out.empty()) return std::string();
  return out;
}

Result<void> validate_pdf_path(const fs::path& path) {
  // stat follows links, so a link to a regular file passes, and the extension tested below is that
  // of the link's own name.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return fail(AppError::validation("El archivo no existe: " + to_utf8_lossy(path.native())));
  if (!S_ISREG(st.st_mode)) return fail(AppError::validation("La ruta no es un archivo"));
  auto ext = extension_of(path.native());
  if (!ext || !is_valid_utf8(*ext) || ascii_lower(*ext) != "pdf")
    return fail(AppError::validation("Solo se permiten archivos .pdf"));
  return {};
}

Result<void> ensure_parent_dir(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(AppError::io(ec));
  // Success means that the parent is a folder now, not merely that creating it raised no error.
  if (!fs::is_directory(parent, ec)) return fail(AppError::io(std::make_error_code(std::errc::not_a_directory)));
  return {};
}

std::vector<fs::path> missing_folders(const fs::path& path) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::path p = path.lexically_normal(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    // The link itself is examined, so a dangling link counts as existing. With only /a present,
    // /a/b/c.mp4 lists /a/b/c.mp4 and then /a/b.
    if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) break;
    out.push_back(p);
    if (p.parent_path() == p) break;
  }
  return out;
}

void remove_empty_folders(const std::vector<fs::path>& folders) {
  // rmdir refuses files, links and folders with content, and those refusals are ignored. Deepest
  // first matters: a parent can go only once its child has gone.
  for (const auto& f : folders) ::rmdir(f.c_str());
}

bool has_mp3_extension(std::string_view path) {
  auto ext = extension_of(path);
  return ext && is_valid_utf8(*ext) && ascii_lower(*ext) == "mp3";
}

std::string lossy_path_text(const fs::path& path) { return to_utf8_lossy(path.native()); }

std::vector<std::string> paths_to_strings(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(lossy_path_text(p));
  return out;
}

std::string lower_extension(const fs::path& path) {
  std::string ext = path.extension().native();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  return ascii_lower(ext);
}

fs::path absolute_path(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  // If the working folder can't be resolved, the path comes back unchanged. Otherwise ".." is
  // folded as text, without following links.
  return ec ? path : abs.lexically_normal();
}

fs::path normalized_absolute_path(std::string_view text) {
  std::string normal = normalize_path(text);
  if (normal.empty()) return {};
  return absolute_path(normal);
}

std::string file_uri(std::string_view absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // Bytes are read as unsigned so that the shift below yields an index from 0 to 15: "é" in UTF-8
  // becomes "%C3%A9".
  for (unsigned char c : absolute_path) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view ext) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  // Only the last extension goes, and a leading dot stays: ".env" with "mp4" becomes ".env.mp4".
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  name += '.';
  name += ext;
  return path.parent_path() / name;
}

std::filesystem::path numbered_name(const std::filesystem::path& wanted, int n) {
  constexpr std::size_t kNameMax = 255;
  std::string stem = wanted.stem().string();
  const std::string ext = wanted.extension().string(), mark = " (" + std::to_string(n) + ")";
  // For n = 2 and ".mp4", the mark and the extension take 4 bytes each, leaving 247 for the stem.
  std::size_t room = kNameMax > mark.size() + ext.size() ? kNameMax - mark.size() - ext.size() : 1;
  if (stem.size() > room) {
    // stem[end] is the first byte to be dropped. While it is a UTF-8 continuation byte, the cut
    // moves back, so a character is removed whole.
    std::size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80) --end;
    stem.resize(end);
  }
  return wanted.parent_path() / (stem + mark + ext);
}

}  // namespace lumanto::core
