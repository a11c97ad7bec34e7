#pragma once
// The host's structured logger: one file per UTC day, a bounded queue in front
// of one writer thread, and a level filter read once at start.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumanto::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

struct Field {
  std::string_view name;
  std::string value;
};

// The variable that holds the filter expression: a level ("debug"), or
// comma-separated directives "target=level", optionally with a bare default.
inline constexpr const char* kFilterEnv = "LUMANTO_LOG";
inline constexpr std::size_t kQueueCapacity = 128000;
inline constexpr std::string_view kRootTarget = "lumanto_desktop_lib";

// Starts the daily file writer in `logs_dir` and installs the filter from the
// environment. Fails only when the day's file can't be opened.
core::Result<void> init_logging(const std::filesystem::path& logs_dir);

// Replaces the filter; an expression that can't be parsed gives "info".
void set_filter(std::string_view expression);
bool enabled(Level level, std::string_view target);

// Formats on the calling thread, hands the line to the queue, never blocks.
void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

inline void error(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  write(Level::Error, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  write(Level::Warn, target, message, fields);
}
inline void info(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  write(Level::Info, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  write(Level::Debug, target, message, fields);
}

// One log line, without the trailing line feed. Exposed for tests.
std::string format_line(std::int64_t unix_micros, Level level, std::string_view target,
                        std::string_view message, std::initializer_list<Field> fields);
// "lumanto.log.YYYY-MM-DD" for the UTC day of this instant.
std::string file_name_for(std::int64_t unix_seconds);

// The panic record: an ERROR line "panic" with location and payload.
void log_panic_text(std::string_view payload, std::string_view location = "unknown");
// Installs the terminate handler that logs a panic, then calls the previous one.
void install_panic_hook();

// Waits until the queue is empty: before an orderly exit, so no line is lost.
void flush();
// Lines dropped because the queue was full.
std::size_t dropped_lines();

}  // namespace lumanto::log
