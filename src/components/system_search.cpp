/*
 * Probes candidate paths with is_existing_file and returns the first hit, or nothing.
 * system_search picks the candidates by kind: a short fixed list, such a list followed by
 * versioned folders under /opt, or the wider search_system_tool. The order of the candidates is
 * therefore the order of preference. No state is kept, so the environment and the folders are read
 * anew at each call.
 */
#include "components/system_search.h"

#include <algorithm>
#include <cstdlib>

#include "core/path_rules.h"
#include "core/text.h"

namespace lumanto::components {

namespace fs = std::filesystem;
using K = ComponentId::Kind;

namespace {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  // Copied, because a later change to the environment may invalidate the pointer getenv gave.
  return std::string(v);
}

// A fixed system path under the search root.
fs::path sys(std::string_view absolute) { return search_root() / fs::path(absolute).relative_path(); }

// Subfolders of a folder, by path in descending byte order; unreadable
// entries are skipped and a listing failure gives none.
std::vector<fs::path> subfolders_descending(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // The error_code forms keep an unreadable folder from throwing; a failure just ends the loop.
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code st;
    if (it->is_directory(st) && !st) out.push_back(it->path());
  }
  // Directory iteration has no defined order, so without the sort the pick could vary between
  // machines.
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.native() > b.native(); });
  return out;
}

// The version folders of a product under /opt whose name starts with
// `prefix`, the greatest name first, each joined with `inner`.
std::optional<fs::path> versioned(const fs::path& parent, std::string_view prefix, const fs::path& inner) {
  for (const auto& dir : subfolders_descending(parent)) {
    // An empty prefix matches every folder, which the Ghostscript search relies on.
    if (!dir.filename().native().starts_with(prefix)) continue;
    fs::path candidate = dir / inner;
    // A folder without the inner file is passed over, so a leftover one does not hide the next.
    if (is_existing_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

fs::path search_root() {
  if (auto r = env_value(kSearchRootEnv)) return fs::path(*r);
  return fs::path("/");
}

std::optional<fs::path> first_existing_path(const std::vector<fs::path>& candidates) {
  for (const auto& c : candidates)
    if (is_existing_file(c)) return c;
  return std::nullopt;
}

std::optional<fs::path> find_file_in_tree(const fs::path& folder, const std::string& file_name, int depth) {
  if (is_existing_file(folder / file_name)) return folder / file_name;
  // The start folder is depth 0, so a/b/c below it (depth 3) is still checked but a/b/c/d is not.
  // The limit also ends the recursion when a symlink points back up the tree.
  if (depth >= 3) return std::nullopt;
  for (const auto& sub : subfolders_descending(folder))
    if (auto hit = find_file_in_tree(sub, file_name, depth + 1)) return hit;
  return std::nullopt;
}

std::optional<fs::path> search_system_tool(const std::vector<std::string>& file_names,
                                           const std::vector<std::string>& package_names,
                                           const std::string& tool_name) {
  auto home = env_value("HOME");
  std::vector<fs::path> folders;
  if (home) folders.push_back(fs::path(*home) / ".local/bin");
  // With the root at /tmp/t this becomes /tmp/t/usr/local/bin. sys drops the leading slash first,
  // since joining an absolute path would replace the root.
  folders.push_back(sys("/usr/local/bin"));
  folders.push_back(sys("/usr/bin"));
  for (const auto& p : package_names) {
    std::vector<fs::path> bases{sys("/opt") / p, sys("/usr/local") / p};
    if (home) {
      bases.push_back(fs::path(*home) / p);
      bases.push_back(fs::path(*home) / ".local/share" / p);
    }
    for (const auto& b : bases) {
      folders.push_back(b / "bin");
      folders.push_back(b);
    }
  }
  // Folder order outranks name order: "ytdlp" in ~/.local/bin wins over "yt-dlp" in /usr/bin.
  for (const auto& f : folders)
    for (const auto& name : file_names)
      if (is_existing_file(f / name)) return f / name;

  // Unpacked release folders such as /opt/ffmpeg-6.1-amd64-static.
  const std::string tool = core::ascii_lower(tool_name);
  for (const auto& dir : subfolders_descending(sys("/opt"))) {
    // Both sides are lowercased, so a folder named FFmpeg-6.1 matches "ffmpeg".
    if (core::ascii_lower(core::lossy_path_text(dir.filename())).find(tool) == std::string::npos) continue;
    for (const auto& name : file_names)
      if (auto hit = find_file_in_tree(dir, name, 0)) return hit;
  }
  return std::nullopt;
}

std::optional<fs::path> system_search(const ComponentId& id) {
  switch (id.kind) {
    case K::Ghostscript:
      if (auto p = first_existing_path({sys("/usr/bin/gs"), sys("/usr/local/bin/gs")})) return p;
      // Finds, for example, /opt/gs/10.02/bin/gs.
      return versioned(sys("/opt/gs"), "", "bin/gs");
    case K::Tesseract:
      return first_existing_path({sys("/usr/bin/tesseract"), sys("/usr/local/bin/tesseract")});
    case K::Libreoffice:
      if (auto p = first_existing_path({sys("/usr/bin/soffice"), sys("/usr/lib/libreoffice/program/soffice")})) return p;
      return versioned(sys("/opt"), "libreoffice", "program/soffice");
    case K::Ffmpeg: return search_system_tool({"ffmpeg"}, {"ffmpeg"}, "ffmpeg");
    case K::YtDlp: return search_system_tool({"yt-dlp", "ytdlp"}, {"yt-dlp", "ytdlp"}, "yt-dlp");
    case K::Piper: return search_system_tool({"piper"}, {"piper"}, "piper");
    case K::TesseractLang:
    case K::PiperVoice:
    case K::Pdfium: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace lumanto::components
