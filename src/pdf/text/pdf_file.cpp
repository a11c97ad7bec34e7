#include "pdf/text/pdf_file.h"

#include <fcntl.h>
#include <qpdf/QPDFExc.hh>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>
#include <vector>

#include "pdf/text/pdf_access.h"

namespace lumanto::pdf::text {

namespace fs = std::filesystem;

namespace {

std::uint64_t size_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::string megabytes(std::uint64_t bytes) { return fmt::format("{} MB", (bytes + (1 << 20) - 1) >> 20); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }

// Whether the object whose head is `text` ("N G obj" first) is a stream: a
// dictionary that closes within the text and is followed by "stream".
bool head_is_stream(std::string_view text) {
  std::size_t at = text.find("obj");
  if (at == std::string_view::npos) return false;
  std::size_t i = at + 3;
  while (i < text.size() && is_space(text[i])) ++i;
  if (!text.substr(i).starts_with("<<")) return false;
  int depth = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '(') {
      // A literal string: nested parentheses, backslash escapes.
      int parens = 0;
      for (; i < text.size(); ++i) {
        if (text[i] == '\\') {
          ++i;
          continue;
        }
        if (text[i] == '(') ++parens;
        if (text[i] == ')' && --parens == 0) break;
      }
      ++i;
      continue;
    }
    if (c == '%') {
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
      continue;
    }
    if (text.substr(i).starts_with("<<")) {
      ++depth;
      i += 2;
      continue;
    }
    if (text.substr(i).starts_with(">>")) {
      i += 2;
      if (--depth == 0) break;
      continue;
    }
    ++i;
  }
  if (depth != 0) return false;
  while (i < text.size() && (is_space(text[i]) || text[i] == '%')) {
    if (text[i] == '%')
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    else
      ++i;
  }
  return text.substr(i).starts_with("stream");
}

bool stream_at(int fd, std::uint64_t offset) {
  std::string head(64 * 1024, '\0');
  ssize_t n = ::pread(fd, head.data(), head.size(), static_cast<off_t>(offset));
  if (n <= 0) return false;
  head.resize(static_cast<std::size_t>(n));
  return head_is_stream(head);
}

// Whether the object at `offset` ends ("endobj") within kMaxObjectBytes:
// what follows the last object (the cross-reference table) or a gap of
// junk between two objects makes a span longer than the object.
bool ends_within_bound(int fd, std::uint64_t offset) {
  std::string text(kMaxObjectBytes + 16, '\0');
  ssize_t n = ::pread(fd, text.data(), text.size(), static_cast<off_t>(offset));
  if (n <= 0) return true;
  text.resize(static_cast<std::size_t>(n));
  return text.find("endobj") != std::string::npos;
}

std::string too_large_object(int number, std::uint64_t bytes) {
  return fmt::format("el PDF tiene un objeto demasiado grande para procesarlo (objeto {}, {}; máximo {})", number,
                     megabytes(bytes), megabytes(kMaxObjectBytes));
}

// The largest object of an object stream, from the offsets in its header.
std::optional<std::string> object_stream_refusal(QPDF& q, int number) {
  QPDFObjectHandle stream = q.getObjectByID(number, 0);
  if (!stream.isStream()) return std::nullopt;
  QPDFObjectHandle dict = stream.getDict();
  if (!dict.getKey("/First").isInteger() || !dict.getKey("/N").isInteger()) return std::nullopt;
  long long first = dict.getKey("/First").getIntValue();
  auto data = stream_bytes(stream, kMaxObjectStreamBytes);
  if (!data) return too_large_object(number, kMaxObjectStreamBytes + 1);
  if (first < 0 || static_cast<std::uint64_t>(first) > data->size()) return std::nullopt;
  std::vector<std::uint64_t> offsets;
  std::string_view header = std::string_view(*data).substr(0, static_cast<std::size_t>(first));
  std::size_t i = 0;
  for (int k = 0; i < header.size(); ++k) {
    while (i < header.size() && is_space(header[i])) ++i;
    std::size_t start = i;
    while (i < header.size() && header[i] >= '0' && header[i] <= '9') ++i;
    if (start == i) break;
    if (k % 2 == 1) offsets.push_back(std::stoull(std::string(header.substr(start, i - start))));
  }
  std::uint64_t body = data->size() - static_cast<std::uint64_t>(first);
  offsets.push_back(body);
  std::sort(offsets.begin(), offsets.end());
  for (std::size_t k = 0; k + 1 < offsets.size(); ++k)
    if (offsets[k] <= body && offsets[k + 1] - offsets[k] > kMaxObjectBytes)
      return too_large_object(number, offsets[k + 1] - offsets[k]);
  return std::nullopt;
}

}  // namespace

void open_pdf_file(QPDF& q, const fs::path& path, const char* description, const char* password) {
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) throw std::system_error(errno, std::generic_category());
  struct stat st {};
  if (::fstat(::fileno(file), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kMaxRepairBytes)
    q.setAttemptRecovery(false);
  q.processFile(description, file, /*close_file=*/true, password);
}

std::optional<std::string> repair_refusal(const fs::path& path, const std::exception& e) {
  auto* q = dynamic_cast<const QPDFExc*>(&e);
  if (q == nullptr || q->getErrorCode() != qpdf_e_damaged_pdf || size_of(path) <= kMaxRepairBytes)
    return std::nullopt;
  return fmt::format("el archivo está dañado y es demasiado grande para repararlo (más de {})",
                     megabytes(kMaxRepairBytes));
}

std::optional<std::string> object_model_refusal(QPDF& q, const fs::path& path) {
  std::map<QPDFObjGen, QPDFXRefEntry> xref = q.getXRefTable();
  if (xref.size() > kMaxObjects)
    return fmt::format("el PDF tiene demasiados objetos para procesarlo ({}; máximo {})", xref.size(), kMaxObjects);
  std::vector<std::pair<std::uint64_t, int>> starts;
  std::set<int> object_streams;
  for (const auto& [og, entry] : xref) {
    if (entry.getType() == 1 && entry.getOffset() >= 0)
      starts.emplace_back(static_cast<std::uint64_t>(entry.getOffset()), og.getObj());
    else if (entry.getType() == 2)
      object_streams.insert(entry.getObjStreamNumber());
  }
  std::sort(starts.begin(), starts.end());
  const std::uint64_t end = size_of(path);
  int fd = -1;
  std::optional<std::string> refusal;
  for (std::size_t k = 0; k < starts.size() && !refusal; ++k) {
    std::uint64_t next = k + 1 < starts.size() ? starts[k + 1].first : end;
    if (next <= starts[k].first || next - starts[k].first <= kMaxObjectBytes) continue;
    // Long objects are streams (their data is read only when used) or
    // something to refuse.
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    if (!stream_at(fd, starts[k].first) && !ends_within_bound(fd, starts[k].first))
      refusal = too_large_object(starts[k].second, next - starts[k].first);
  }
  if (fd >= 0) ::close(fd);
  if (refusal) return refusal;
  for (int number : object_streams)
    if (auto why = object_stream_refusal(q, number)) return why;
  return std::nullopt;
}

}  // namespace lumanto::pdf::text
