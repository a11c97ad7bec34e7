#include "pdf/text/pdf_file.h"

#include <fcntl.h>
#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <string_view>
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

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
bool is_eol(int c) { return c == '\r' || c == '\n'; }
bool is_delimiter(int c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A file read forward through a window; at() answers -1 past the end.
class FileBytes {
 public:
  FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size), window_(64 * 1024) {}
  std::uint64_t size() const { return size_; }
  int at(std::uint64_t pos) {
    if (pos >= size_) return -1;
    if (pos < base_ || pos >= base_ + length_) {
      ssize_t n = ::pread(fd_, window_.data(), window_.size(), static_cast<off_t>(pos));
      if (n <= 0) return -1;
      base_ = pos;
      length_ = static_cast<std::size_t>(n);
    }
    return static_cast<unsigned char>(window_[pos - base_]);
  }

 private:
  int fd_;
  std::uint64_t size_;
  std::vector<char> window_;
  std::uint64_t base_ = 0;
  std::size_t length_ = 0;
};

// The data of an object stream, read the same way.
struct MemoryBytes {
  std::string_view data;
  std::uint64_t size() const { return data.size(); }
  int at(std::uint64_t pos) const { return pos < data.size() ? static_cast<unsigned char>(data[pos]) : -1; }
};

template <class Bytes>
std::uint64_t skip_space(Bytes& b, std::uint64_t pos) {
  for (;;) {
    int c = b.at(pos);
    if (c == '%') {
      while (c >= 0 && !is_eol(c)) c = b.at(++pos);
    } else if (c >= 0 && is_space(c)) {
      ++pos;
    } else {
      return pos;
    }
  }
}

template <class Bytes>
std::uint64_t skip_word(Bytes& b, std::uint64_t pos) {
  for (int c = b.at(pos); c >= 0 && !is_space(c) && !is_delimiter(c); c = b.at(++pos)) {
  }
  return pos;
}

// Where the one object that starts at or after `pos` ends, as qpdf's parser
// reads it: strings, names, arrays and dictionaries to their close. Reads
// the object's own bytes, whatever the cross-reference data says of it, and
// stops a little past `limit` bytes.
template <class Bytes>
std::uint64_t object_end(Bytes& b, std::uint64_t pos, std::uint64_t limit) {
  const std::uint64_t start = pos;
  int depth = 0;
  for (;;) {
    if (pos - start > limit) return pos;
    pos = skip_space(b, pos);
    int c = b.at(pos);
    if (c < 0) return pos;
    if (c == '(') {
      int parens = 0;
      for (; c >= 0; c = b.at(++pos)) {
        if (c == '\\') {
          ++pos;
          continue;
        }
        if (c == '(') ++parens;
        if (c == ')' && --parens == 0) break;
      }
      ++pos;
    } else if (c == '<' && b.at(pos + 1) == '<') {
      ++depth;
      pos += 2;
    } else if (c == '>' && b.at(pos + 1) == '>') {
      --depth;
      pos += 2;
    } else if (c == '<') {
      while (c >= 0 && c != '>') c = b.at(++pos);
      ++pos;
    } else if (c == '[') {
      ++depth;
      ++pos;
    } else if (c == ']') {
      --depth;
      ++pos;
    } else if (c == '/') {
      pos = skip_word(b, pos + 1);
    } else if (is_delimiter(c)) {
      ++pos;
    } else {
      pos = skip_word(b, pos);
    }
    if (depth <= 0) return pos;
  }
}

// Reads an unsigned integer token at `pos`; answers where it ends, or nothing.
template <class Bytes>
std::optional<std::uint64_t> integer_at(Bytes& b, std::uint64_t pos, long long* value) {
  long long v = 0;
  std::uint64_t start = pos;
  for (int c = b.at(pos); is_digit(c); c = b.at(++pos))
    if (v < (1LL << 40)) v = v * 10 + (c - '0');
  if (pos == start) return std::nullopt;
  int c = b.at(pos);
  if (c >= 0 && !is_space(c) && !is_delimiter(c)) return std::nullopt;
  *value = v;
  return pos;
}

// "N G obj" at `pos` (after white space): answers where its object begins.
std::optional<std::uint64_t> head_at(FileBytes& b, std::uint64_t pos, long long* number, long long* generation) {
  auto n = integer_at(b, skip_space(b, pos), number);
  if (!n) return std::nullopt;
  auto g = integer_at(b, skip_space(b, *n), generation);
  if (!g) return std::nullopt;
  std::uint64_t at = skip_space(b, *g);
  if (b.at(at) != 'o' || b.at(at + 1) != 'b' || b.at(at + 2) != 'j') return std::nullopt;
  int after = b.at(at + 3);
  if (after >= 0 && !is_space(after) && !is_delimiter(after)) return std::nullopt;
  return at + 3;
}

std::string too_many_objects(std::size_t count) {
  return fmt::format("el PDF tiene demasiados objetos para procesarlo ({}; máximo {})", count, kMaxObjects);
}

std::string too_large_object(long long number, std::uint64_t bytes, std::uint64_t limit = kMaxObjectBytes) {
  return fmt::format("el PDF tiene un objeto demasiado grande para procesarlo (objeto {}, {}; máximo {})", number,
                     megabytes(bytes), megabytes(limit));
}

// Counts a stream's decoded bytes without keeping them, up to `cap`.
class CountingSink : public Pipeline {
 public:
  explicit CountingSink(std::uint64_t cap) : Pipeline("lumanto counting sink", nullptr), cap_(cap) {}
  void write(unsigned char const*, size_t len) override {
    count_ += len;
    if (count_ > cap_) throw std::length_error("decoded stream over its count");
  }
  void finish() override {}
  std::uint64_t count() const { return count_; }

 private:
  std::uint64_t cap_;
  std::uint64_t count_ = 0;
};

// The refusal of an object stream over its limit, with its real size: up to
// a bound, past which "more than" that is all a bomb gets.
std::string too_large_object_stream(QPDFObjectHandle stream, int number) {
  constexpr std::uint64_t kCountUpTo = std::uint64_t{1} << 30;
  CountingSink sink(kCountUpTo);
  bool over = false;
  try {
    stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_specialized, true, true);
  } catch (const std::exception&) {
    over = sink.count() > kCountUpTo;
  }
  if (over)
    return fmt::format("el PDF tiene un objeto demasiado grande para procesarlo (objeto {}, más de {}; máximo {})",
                       number, megabytes(kCountUpTo), megabytes(kMaxObjectStreamBytes));
  return too_large_object(number, std::max<std::uint64_t>(sink.count(), kMaxObjectStreamBytes + 1),
                          kMaxObjectStreamBytes);
}

// Measures objects against the bound: the text of an object whose text
// starts at `body` (after "obj", or at its offset in an object stream); a
// stream's dictionary is its text, its data is read only when used. The
// objects of a sound file don't overlap, so their texts add up to less than
// the data they are in; entries that point inside one another's objects
// would have the same bytes read again and again, and are refused.
template <class Bytes>
class Measure {
 public:
  explicit Measure(Bytes& b) : b_(b), left_(b.size() + kMaxObjectBytes) {}

  std::optional<std::string> refusal(long long number, std::uint64_t body) {
    std::uint64_t length = object_end(b_, body, kMaxObjectBytes) - body;
    if (length > kMaxObjectBytes) return too_large_object(number, object_end(b_, body, b_.size()) - body);
    if (length > left_) return std::string("el PDF tiene objetos superpuestos y no se puede procesar");
    left_ -= length;
    return std::nullopt;
  }

 private:
  Bytes& b_;
  std::uint64_t left_;
};

// The objects a rebuild of the cross-reference data finds: "N G obj" at the
// start of a line, anywhere in the file, the last of a number winning.
std::optional<std::string> rebuilt_table_refusal(FileBytes& b, std::size_t compressed) {
  std::map<long long, std::uint64_t> heads;
  std::uint64_t line = 0;
  while (line < b.size()) {
    std::uint64_t pos = line;
    int c = b.at(pos);
    while (c >= 0 && is_space(c) && !is_eol(c)) c = b.at(++pos);
    long long number = 0, generation = 0;
    if (is_digit(c))
      if (auto body = head_at(b, pos, &number, &generation)) {
        heads[number] = *body;
        if (heads.size() + compressed > kMaxObjects)
          return fmt::format("el PDF tiene demasiados objetos para procesarlo (más de {}; máximo {})", kMaxObjects,
                             kMaxObjects);
      }
    while (c >= 0 && !is_eol(c)) c = b.at(++pos);
    while (c >= 0 && is_eol(c)) c = b.at(++pos);
    line = pos;
  }
  std::vector<std::pair<std::uint64_t, long long>> bodies;  // read in file order
  for (const auto& [number, body] : heads) bodies.emplace_back(body, number);
  std::sort(bodies.begin(), bodies.end());
  Measure measure(b);
  for (const auto& [body, number] : bodies)
    if (auto why = measure.refusal(number, body)) return why;
  return std::nullopt;
}

// The objects of an object stream that the table says are there, each read
// from its offset in the stream's header to its own end.
std::optional<std::string> object_stream_refusal(QPDF& q, int number,
                                                 const std::map<QPDFObjGen, QPDFXRefEntry>& xref) {
  QPDFObjectHandle stream = q.getObjectByID(number, 0);
  if (!stream.isStream()) return std::nullopt;
  QPDFObjectHandle dict = stream.getDict();
  if (!dict.getKey("/First").isInteger()) return std::nullopt;
  long long first = dict.getKey("/First").getIntValue();
  auto data = stream_bytes(stream, kMaxObjectStreamBytes);
  if (!data) return too_large_object_stream(stream, number);
  if (first < 0 || static_cast<std::uint64_t>(first) > data->size()) return std::nullopt;
  MemoryBytes b{*data};
  Measure measure(b);
  std::uint64_t pos = 0;
  std::size_t pairs = 0;
  for (;;) {
    long long object = 0, offset = 0;
    auto n = integer_at(b, skip_space(b, pos), &object);
    if (!n || *n > static_cast<std::uint64_t>(first)) break;
    auto o = integer_at(b, skip_space(b, *n), &offset);
    if (!o || *o > static_cast<std::uint64_t>(first)) break;
    pos = *o;
    if (++pairs > kMaxObjects) return too_many_objects(pairs);
    auto entry = xref.find(QPDFObjGen(static_cast<int>(object), 0));
    if (entry == xref.end() || entry->second.getType() != 2 || entry->second.getObjStreamNumber() != number)
      continue;
    std::uint64_t body = static_cast<std::uint64_t>(first) + static_cast<std::uint64_t>(offset);
    if (body >= data->size()) continue;
    if (auto why = measure.refusal(object, body)) return why;
  }
  return std::nullopt;
}

std::atomic<std::uint64_t> file_reads{0};

// The file as qpdf reads it, through a block cache filled with pread. The
// library's own file reader seeks and reads the file again for every 128
// bytes its tokenizer takes, two dozen system calls per object, which made a
// walk over a file of 100,000 small objects take seconds.
class PreadInputSource : public InputSource {
 public:
  PreadInputSource(const fs::path& path, std::string name) : name_(std::move(name)) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category());
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      int err = errno;
      ::close(fd_);
      throw std::system_error(err, std::generic_category());
    }
    size_ = static_cast<qpdf_offset_t>(st.st_size);
  }
  ~PreadInputSource() override { ::close(fd_); }
  PreadInputSource(const PreadInputSource&) = delete;
  PreadInputSource& operator=(const PreadInputSource&) = delete;

  std::uint64_t size() const { return static_cast<std::uint64_t>(size_); }

  // From here on the file reads as if it ended at `cut` and `tail` followed.
  void end_at(qpdf_offset_t cut, std::string tail) {
    cut_ = std::min(cut, size_);
    tail_ = std::move(tail);
    size_ = cut_ + static_cast<qpdf_offset_t>(tail_.size());
    block_len_ = 0;
  }

  qpdf_offset_t findAndSkipNextEOL() override {
    // The offset of the next CR or LF (the end when there is none), and the
    // position after the run of CR and LF that starts there.
    char c = 0;
    while (read(&c, 1) == 1) {
      if (c != '\r' && c != '\n') continue;
      const qpdf_offset_t eol = pos_ - 1;
      while (read(&c, 1) == 1) {
        if (c != '\r' && c != '\n') {
          unreadCh(c);
          break;
        }
      }
      return eol;
    }
    return pos_;
  }
  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return pos_; }
  void seek(qpdf_offset_t offset, int whence) override {
    qpdf_offset_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos_ : size_;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
      throw std::logic_error("invalid seek origin");
    if (offset < -base) throw std::range_error(name_ + ": seek before beginning of file");
    pos_ = base + offset;
  }
  void rewind() override { pos_ = 0; }
  size_t read(char* buffer, size_t length) override {
    last_offset = pos_;
    std::size_t done = 0;
    while (done < length && pos_ < size_) {
      if (pos_ >= cut_) {
        std::size_t from = static_cast<std::size_t>(pos_ - cut_);
        std::size_t n = std::min(length - done, tail_.size() - from);
        std::memcpy(buffer + done, tail_.data() + from, n);
        done += n;
        pos_ += static_cast<qpdf_offset_t>(n);
        continue;
      }
      if (pos_ >= block_start_ && pos_ < block_start_ + static_cast<qpdf_offset_t>(block_len_)) {
        std::size_t from = static_cast<std::size_t>(pos_ - block_start_);
        std::size_t n = std::min(length - done, block_len_ - from);
        std::memcpy(buffer + done, block_.data() + from, n);
        done += n;
        pos_ += static_cast<qpdf_offset_t>(n);
        continue;
      }
      if (length - done >= kBlock) {
        // Large reads (stream data) go straight to the caller's buffer.
        std::size_t n = direct(buffer + done, std::min(length - done, static_cast<std::size_t>(cut_ - pos_)), pos_);
        if (n == 0) break;
        done += n;
        pos_ += static_cast<qpdf_offset_t>(n);
        continue;
      }
      block_start_ = pos_ - pos_ % static_cast<qpdf_offset_t>(kBlock);
      block_len_ = direct(block_.data(), std::min(kBlock, static_cast<std::size_t>(cut_ - block_start_)), block_start_);
      if (block_len_ == 0 || pos_ >= block_start_ + static_cast<qpdf_offset_t>(block_len_)) break;
    }
    return done;
  }
  void unreadCh(char) override {
    if (pos_ > 0) --pos_;
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;

  std::size_t direct(char* out, std::size_t length, qpdf_offset_t at) {
    while (true) {
      file_reads.fetch_add(1, std::memory_order_relaxed);
      ssize_t n = ::pread(fd_, out, length, static_cast<off_t>(at));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR)
        throw std::system_error(errno, std::generic_category(), name_ + ": read error at offset " + std::to_string(at));
    }
  }

  std::string name_;
  int fd_ = -1;
  qpdf_offset_t size_ = 0;
  qpdf_offset_t cut_ = std::numeric_limits<qpdf_offset_t>::max();
  std::string tail_;
  qpdf_offset_t pos_ = 0;
  std::array<char, kBlock> block_{};
  qpdf_offset_t block_start_ = 0;
  std::size_t block_len_ = 0;
};

}  // namespace

std::uint64_t pdf_file_reads() { return file_reads.load(std::memory_order_relaxed); }

void open_pdf_file(QPDF& q, const fs::path& path, const char* description, const char* password) {
  auto source = std::make_shared<PreadInputSource>(path, description);
  if (source->size() > kMaxRepairBytes) q.setAttemptRecovery(false);
  q.processInputSource(source, password);
}

void open_pdf_file_rebuilt(QPDF& q, const fs::path& path, const char* description) {
  auto source = std::make_shared<PreadInputSource>(path, description);
  if (source->size() > kMaxRepairBytes) throw std::length_error("too large to rebuild");
  // Without its last "startxref" qpdf can't find the table and scans the
  // objects instead; the empty trailer after it is found only when the file
  // has none of its own.
  const std::uint64_t tail = std::min<std::uint64_t>(source->size(), 1024);
  std::string end(tail, '\0');
  source->seek(static_cast<qpdf_offset_t>(source->size() - tail), SEEK_SET);
  end.resize(source->read(end.data(), end.size()));
  std::size_t at = end.rfind("startxref");
  qpdf_offset_t cut = static_cast<qpdf_offset_t>(source->size() - tail + (at == std::string::npos ? tail : at));
  source->end_at(cut, "\ntrailer\n<< >>\n");
  source->rewind();
  q.processInputSource(source);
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
  if (xref.size() > kMaxObjects) return too_many_objects(xref.size());
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;  // qpdf holds the file open; it reads what it has
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  FileBytes bytes(fd, size_of(path));

  // Each object is measured from its own start. An entry that doesn't point
  // at its "N G obj" makes qpdf rebuild the table when the object is used,
  // so the objects of that rebuild are measured instead.
  std::vector<std::pair<std::uint64_t, QPDFObjGen>> starts;
  std::set<int> object_streams;
  std::size_t compressed = 0;
  for (const auto& [og, entry] : xref) {
    if (entry.getType() == 1 && entry.getOffset() > 0) {
      starts.emplace_back(static_cast<std::uint64_t>(entry.getOffset()), og);
    } else if (entry.getType() == 2) {
      object_streams.insert(entry.getObjStreamNumber());
      ++compressed;
    }
  }
  std::sort(starts.begin(), starts.end());
  bool table_holds = true;
  Measure measure(bytes);
  for (const auto& [offset, og] : starts) {
    long long number = 0, generation = 0;
    auto body = head_at(bytes, offset, &number, &generation);
    if (!body || number != og.getObj() || generation != og.getGen()) {
      table_holds = false;
      continue;
    }
    if (auto why = measure.refusal(number, *body)) return why;
  }
  if (!table_holds && bytes.size() <= kMaxRepairBytes)
    if (auto why = rebuilt_table_refusal(bytes, compressed)) return why;
  for (int number : object_streams)
    if (auto why = object_stream_refusal(q, number, xref)) return why;
  return std::nullopt;
}

std::vector<QPDFObjGen> catalogue_candidates(QPDF& q, const fs::path& path) {
  std::vector<QPDFObjGen> found;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return found;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  FileBytes bytes(fd, size_of(path));
  static constexpr std::string_view kWord = "/Catalog";
  for (const auto& [og, entry] : q.getXRefTable()) {
    if (entry.getType() != 1 || entry.getOffset() <= 0) continue;
    long long number = 0, generation = 0;
    auto body = head_at(bytes, static_cast<std::uint64_t>(entry.getOffset()), &number, &generation);
    if (!body) continue;
    const std::uint64_t end = object_end(bytes, *body, kMaxObjectBytes);
    std::string text;
    for (std::uint64_t at = *body; at < end && text.size() <= kMaxObjectBytes; ++at) text += static_cast<char>(bytes.at(at));
    std::size_t hit = text.find(kWord);
    // "/Catalog" and not a longer name that starts so.
    while (hit != std::string::npos && hit + kWord.size() < text.size() &&
           !is_space(text[hit + kWord.size()]) && !is_delimiter(text[hit + kWord.size()]))
      hit = text.find(kWord, hit + 1);
    if (hit != std::string::npos) found.push_back(og);
  }
  return found;
}

}  // namespace lumanto::pdf::text
