/*
 * Makes file names from media titles and reserves them on disk. sanitize_file_name cleans a title
 * by code points; unique_output_path cleans the stem with it, cuts the result to a byte limit and
 * then creates the file under the first free name. Creating the file is what reserves the name, so
 * the caller receives an existing empty file together with its identity. System errors on the way
 * become download errors through download_error_from_errno.
 */
#include "downloads/naming.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/text.h"

namespace lumanto::downloads {

namespace fs = std::filesystem;

namespace {

// Encodes one code point in one to four bytes: U+00E9 becomes C3 A9. It does not check the value,
// so callers pass what the decoder gave them.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Marks that reorder the text around them, so that "x\u202Egpj.exe" shows as
// "xexe.jpg", and marks of no width, which make two names that look alike
// differ: a name keeps none of them.
bool is_bidi_control(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || (cp >= 0x200B && cp <= 0x200D) || cp == 0x2060 || cp == 0xFEFF ||
         cp == 0x180E;
}

// For the extension, which does not go through sanitize_file_name.
std::string without_bidi_controls(std::string_view text) {
  std::string out;
  for (char32_t cp : core::decode_utf8_lossy(text))
    if (!is_bidi_control(cp)) append_utf8(out, cp);
  return out;
}

bool is_edge_char(char c) { return c == ' ' || c == '-' || c == '.'; }

std::string trim_and_strip(std::string_view s, bool (*edge)(char)) {
  s = core::trim(s);
  while (!s.empty() && edge(s.front())) s.remove_prefix(1);
  while (!s.empty() && edge(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// One pass from left to right that does not search its own output, so replacing "- " by " - "
// ends. The searched text must not be empty, or the search would not advance.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at; (at = s.find(from, start)) != std::string::npos; start = at + from.size()) {
    out.append(s, start, at - start);
    out.append(to);
  }
  out.append(s, start);
  s = std::move(out);
}

// Repeats until nothing matches: four spaces become two, then one. The replacement must not
// contain the searched text, or the loop would not end.
void replace_while(std::string& s, std::string_view from, std::string_view to) {
  while (s.find(from) != std::string::npos) replace_all(s, from, to);
}

// Windows device names in any case. The whole stem has to match: "com1" is reserved, "com10" and
// "com0" are not.
bool is_reserved_name(std::string_view s) {
  std::string upper = core::ascii_upper(s);
  static constexpr std::array<std::string_view, 4> kPlain{"CON", "PRN", "AUX", "NUL"};
  for (auto n : kPlain)
    if (upper == n) return true;
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
      upper[3] <= '9')
    return true;
  return false;
}

// The longest prefix of at most `max` bytes that ends on a character boundary.
std::string cut_bytes(std::string_view s, std::size_t max) {
  if (s.size() <= max) return std::string(s);
  // s[end] is the first byte left out. While it continues a character, the cut moves back: "aé"
  // has three bytes, and cut to two it gives "a", not half a letter.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end));
}

bool is_dot(char c) { return c == '.'; }

}  // namespace

std::string sanitize_file_name(std::string_view text) {
  std::string mapped;
  for (char32_t cp : core::decode_utf8_lossy(text)) {
    switch (cp) {
      case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
        mapped.push_back('-');
        continue;
      default: break;
    }
    if (is_bidi_control(cp)) continue;
    // Control characters become spaces instead of vanishing, so words parted by a tab or line feed
    // stay apart.
    if (cp <= 31 || (cp >= 127 && cp <= 159)) {
      mapped.push_back(' ');
      continue;
    }
    append_utf8(mapped, cp);
  }
  // Traced with "AC/DC: Live?": the mapping gives "AC-DC- Live-", this trim drops the last hyphen,
  // and the spacing steps below make "AC-DC - Live".
  std::string s = trim_and_strip(mapped, is_edge_char);
  replace_while(s, "  ", " ");
  replace_while(s, "- -", "-");
  replace_all(s, "- ", " - ");
  // The step before doubles the space in a title that was already well spaced: "A - B" becomes "A
  // - B" and is mended here.
  replace_all(s, "  ", " ");
  s = trim_and_strip(s, is_edge_char);
  if (s.empty()) return "download";
  if (is_reserved_name(s)) s = "_" + s;
  // Counts characters, not bytes: 180 of them can take 720 bytes in UTF-8, which is why
  // unique_output_path cuts again.
  auto cps = core::decode_utf8_lossy(s);
  if (cps.size() > 180) {
    std::string cut;
    for (std::size_t i = 0; i < 180; ++i) append_utf8(cut, cps[i]);
    s = trim_and_strip(cut, is_dot);
    if (s.empty()) return "download";
  }
  return s;
}

std::string os_error_text(int error) {
  return core::errno_text(error) + " (os error " + std::to_string(error) + ")";
}

DownloadErrorCode download_error_from_errno(int error) {
  if (error == EACCES || error == EPERM || error == EROFS) return DownloadErrorCode::Code::PermissionDenied;
  if (error == ENOSPC || error == EDQUOT) return DownloadErrorCode::Code::DiskFull;
  std::string text = os_error_text(error);
  // Other errors count as a full disk when their system text mentions space.
  if (text.find("space") != std::string::npos) return DownloadErrorCode::Code::DiskFull;
  return DownloadErrorCode::free(text);
}

DownloadResult<core::Published> unique_output_path(const fs::path& folder, std::string_view stem, std::string_view extension) {
  std::string ext = without_bidi_controls(core::trim(extension));
  while (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  ext = core::ascii_lower(ext);
  if (ext.empty()) ext = "bin";

  // A name holds at most 255 bytes: keep room for " (9999)." and the extension.
  constexpr std::size_t kNameMax = 255;
  // For "mp3" the room is 255 - 3 - 8 = 244 bytes. An extension of 247 bytes or more leaves a room
  // of 1, which keeps the unsigned subtraction from wrapping.
  std::size_t room = kNameMax > ext.size() + 8 ? kNameMax - ext.size() - 8 : 1;
  std::string base = sanitize_file_name(stem);
  if (base.size() > room) {
    // The cut can leave a space, hyphen or dot at the end, so the edges are stripped again.
    base = trim_and_strip(cut_bytes(base, room), is_edge_char);
    if (base.empty()) base = "download";
  }

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(download_error_from_errno(ec.value() == 0 ? EIO : ec.value()));

  for (int n = 1; n <= 9999; ++n) {
    std::string name = n == 1 ? base + "." + ext : base + " (" + std::to_string(n) + ")." + ext;
    fs::path candidate = folder / name;
    // O_EXCL makes the test and the creation one step: two downloads of the same title cannot get
    // the same name, and an existing file is not overwritten.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      // Read from the open descriptor, so it is the identity of the file just created even if the
      // name changes hands meanwhile.
      auto id = core::file_id_of(fd);
      ::close(fd);
      if (!id) return fail(DownloadErrorCode::free(id.error().text()));
      return core::Published{candidate, *id};
    }
    int err = errno;
    if (err == EEXIST) continue;
    return fail(download_error_from_errno(err));
  }
  return fail(DownloadErrorCode::free("DOWNLOAD_OUTPUT_CONFLICT"));
}

}  // namespace lumanto::downloads
