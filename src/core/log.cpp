/*
 * Carries log lines from the calling threads to one file per day through a queue that a single
 * detached thread empties. write() discards what the filter refuses, formats the rest and pushes
 * it; Writer::loop() takes the queue in batches and writes each line to the file of its own day.
 * init_logging() has to succeed first, because write() discards everything until the writer runs.
 * filter_mutex guards the directives, and the writer's mutex_ guards the queue and its counters.
 */
#include "core/log.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace lumanto::log {

namespace {

struct Directive {
  std::string target;  // empty: the default
  Level level;
};

std::shared_mutex filter_mutex;
std::vector<Directive> filter_directives{{"", Level::Info}};

// Ignores case and spaces, so " WARN" reads as warn. `out` is left untouched when the word is
// unknown.
bool parse_level(std::string_view text, Level& out) {
  std::string t;
  for (char c : text)
    if (c != ' ') t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t == "error") out = Level::Error;
  else if (t == "warn") out = Level::Warn;
  else if (t == "info") out = Level::Info;
  else if (t == "debug") out = Level::Debug;
  else if (t == "trace") out = Level::Trace;
  else return false;
  return true;
}

// Matches whole path segments: "net" covers "net" and "net::http" but not "network".
bool target_matches(std::string_view target, std::string_view prefix) {
  if (prefix.empty()) return true;
  if (target.substr(0, prefix.size()) != prefix) return false;
  return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

// Names are padded to five characters so that the targets after them line up.
std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return " WARN";
    case Level::Info: return " INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return " INFO";
}

struct Line {
  std::int64_t unix_seconds;
  std::string text;
};

// The thread waits on cv_ for lines, and callers of flush() wait on idle_cv_ for the thread to
// catch up.
class Writer {
 public:
  bool start(const std::filesystem::path& dir) {
    std::lock_guard lock(mutex_);
    dir_ = dir;
    std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // Opening the file here, before the thread exists, lets the caller learn of a failure at once.
    if (!open_for(now)) return false;
    if (!running_) {
      running_ = true;
      std::thread([this] { loop(); }).detach();
    }
    return true;
  }

  bool running() const { return running_.load(); }

  void push(Line line) {
    std::lock_guard lock(mutex_);
    // A full queue loses the new line and keeps the older ones; the loss is only counted.
    if (queue_.size() >= kQueueCapacity) {
      ++dropped_;
      return;
    }
    queue_.push_back(std::move(line));
    cv_.notify_one();
  }

  void flush() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: loop() empties it before writing, and busy_ covers the batch
    // still on its way to the file.
    idle_cv_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }

  std::size_t dropped() {
    std::lock_guard lock(mutex_);
    return dropped_;
  }

 private:
  // The day comes from the line's own time, so one queued just before midnight still lands in its
  // day's file. Append mode keeps what a file already holds. After a failed open file_ is null, so
  // the next line tries again.
  bool open_for(std::int64_t unix_seconds) {
    std::string name = file_name_for(unix_seconds);
    if (file_ && name == file_name_) return true;
    if (file_) std::fclose(file_);
    file_ = std::fopen((dir_ / name).c_str(), "ae");
    file_name_ = file_ ? name : std::string();
    return file_ != nullptr;
  }

  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return !queue_.empty(); });
      std::deque<Line> batch;
      // Swapping the whole queue out lets the lock go during the file writes, so push() doesn't
      // wait for the disk.
      batch.swap(queue_);
      busy_ = true;
      lock.unlock();
      // The file is only touched by this thread once started.
      for (Line& line : batch) {
        if (open_for(line.unix_seconds)) {
          line.text += '\n';
          std::fwrite(line.text.data(), 1, line.text.size(), file_);
        }
      }
      // Must come before busy_ is cleared, or flush() could return with lines still in the stdio
      // buffer.
      if (file_) std::fflush(file_);
      lock.lock();
      busy_ = false;
      idle_cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<Line> queue_;
  std::size_t dropped_ = 0;
  bool busy_ = false;
  std::atomic<bool> running_{false};
  std::filesystem::path dir_;
  std::FILE* file_ = nullptr;
  std::string file_name_;
};

Writer& writer() {
  // Never deleted, because the detached thread may still be using it while static objects are
  // destroyed at exit.
  static Writer* w = new Writer();  // lives until the process ends
  return *w;
}

std::terminate_handler previous_terminate = nullptr;

void on_terminate() {
  std::string payload = "panicked at unknown";
  // Null when terminate was called without an exception in flight; the payload then keeps its
  // default text.
  if (auto ex = std::current_exception()) {
    try {
      std::rethrow_exception(ex);
    } catch (const std::exception& e) {
      payload += fmt::format(":\n{}", e.what());
    } catch (...) {
    }
  }
  log_panic_text(payload, "unknown");
  flush();
  // The previous handler comes after flush() because it may end the process. abort() covers a
  // handler that returns, or none, since a terminate handler must not return.
  if (previous_terminate) previous_terminate();
  std::abort();
}

}  // namespace

std::string file_name_for(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  // gmtime_r fills a local tm, where gmtime would share one buffer among the logging threads.
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("lumanto.log.{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string format_line(std::int64_t unix_micros, Level level, std::string_view target,
                        std::string_view message, std::initializer_list<Field> fields) {
  std::time_t t = static_cast<std::time_t>(unix_micros / 1000000);
  long micros = static_cast<long>(unix_micros % 1000000);
  // Division rounds toward zero, so times before 1970 need a borrow: -1 becomes second -1 with
  // 999999 microseconds, not second 0 with -1.
  if (micros < 0) {
    micros += 1000000;
    --t;
  }
  std::tm tm{};
  gmtime_r(&t, &tm);
  const std::string prefix = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {} {}: ",
                                         tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                         tm.tm_min, tm.tm_sec, micros, level_name(level), target);
  std::string body(message);
  // Fields join the body before it is split, so line breaks in their values get the prefix too.
  for (const Field& f : fields) {
    body += ' ';
    body += f.name;
    body += '=';
    body += f.value;
  }
  // Every line of a message with line breaks carries the record's prefix, so
  // a reader (or grep) never meets a bare continuation line.
  std::string line = prefix;
  line.reserve(prefix.size() + body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    // Skips the CR of a CR LF pair so that it counts as one break; a lone CR is a break of its
    // own.
    if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
    if (c == '\n' || c == '\r') {
      line += '\n';
      line += prefix;
      continue;
    }
    line += c;
  }
  return line;
}

// One bad directive discards the whole expression, while empty parts between commas are skipped.
// "warn,net=debug" gives a default of Warn and Debug for net. Parsing is done before the lock is
// taken, so enabled() waits only for the final move.
void set_filter(std::string_view expression) {
  std::vector<Directive> parsed;
  bool ok = !expression.empty();
  std::size_t pos = 0;
  while (ok && pos <= expression.size()) {
    std::size_t comma = expression.find(',', pos);
    std::string_view part = expression.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    // One past the end stops the loop after the last part.
    pos = comma == std::string_view::npos ? expression.size() + 1 : comma + 1;
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (part.empty()) continue;
    Level level;
    std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (!parse_level(part, level)) { ok = false; break; }
      parsed.push_back({"", level});
    } else {
      std::string_view target = part.substr(0, eq);
      if (target.empty() || !parse_level(part.substr(eq + 1), level)) { ok = false; break; }
      parsed.push_back({std::string(target), level});
    }
  }
  if (!ok || parsed.empty()) parsed = {{"", Level::Info}};
  std::unique_lock lock(filter_mutex);
  filter_directives = std::move(parsed);
}

bool enabled(Level level, std::string_view target) {
  std::shared_lock lock(filter_mutex);
  // A bare level sets the default (info without one); the longest matching
  // target directive overrides it.
  Level limit = Level::Info;
  std::size_t best = 0;
  bool targeted = false;
  for (const Directive& d : filter_directives) {
    if (d.target.empty()) {
      // Applied only while no target has matched, so the order of directives doesn't matter. With
      // "warn,net=debug", a Debug line passes for net::http but not for db.
      if (!targeted) limit = d.level;
    } else if (target_matches(target, d.target) && (!targeted || d.target.size() > best)) {
      limit = d.level;
      best = d.target.size();
      targeted = true;
    }
  }
  return static_cast<int>(level) <= static_cast<int>(limit);
}

void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  Writer& w = writer();
  if (!w.running() || !enabled(level, target)) return;
  std::int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  // The same instant gives the timestamp and the day of the file, so the two agree.
  w.push({micros / 1000000, format_line(micros, level, target, message, fields)});
}

core::Result<void> init_logging(const std::filesystem::path& logs_dir) {
  if (!writer().start(logs_dir))
    return core::fail(core::AppError::msg("initializing rolling file appender failed"));
  const char* env = std::getenv(kFilterEnv);
  set_filter(env ? env : "info");
  return {};
}

void log_panic_text(std::string_view payload, std::string_view location) {
  write(Level::Error, kRootTarget, "panic",
        {{"location", std::string(location)}, {"payload", std::string(payload)}});
}

void install_panic_hook() {
  std::terminate_handler prev = std::set_terminate(on_terminate);
  // On a second call the handler found is on_terminate itself; storing it would make it call
  // itself without end.
  if (prev != on_terminate) previous_terminate = prev;
}

void flush() {
  if (writer().running()) writer().flush();
}

std::size_t dropped_lines() { return writer().dropped(); }

}  // namespace lumanto::log
