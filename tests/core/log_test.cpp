/*
 * Checks how a log record becomes text, which day's file takes it and which records pass the
 * filter. The first two tests format records with a fixed time, the third runs a table of filters
 * through set_filter and enabled, and the last writes through the real logger and reads the file
 * back. The filter is shared by the whole process, so the third test puts it back to info, and the
 * last one clears the variable before init_logging.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/log.h"
#include "support/temp_home.h"

using namespace lumanto;

TEST(LogFormat, LineAndFileName) {
  // 2026-12-14T15:05:14.123456Z
  const std::int64_t micros = 1797260714123456;
  EXPECT_EQ(log::format_line(micros, log::Level::Info, "lumanto_desktop_lib::shutdown::coordinator",
                             "shutdown: cancelled active jobs", {{"downloads", "1"}, {"tools", "2"}}),
            "2026-12-14T15:05:14.123456Z  INFO lumanto_desktop_lib::shutdown::coordinator: "
            "shutdown: cancelled active jobs downloads=1 tools=2");
  // The time takes 27 bytes, so substr(27) starts right after it: a space, then the level
  // right-aligned to five characters. ERROR fills them, WARN leaves a second space.
  EXPECT_EQ(log::format_line(micros, log::Level::Error, "t", "m", {}).substr(27), " ERROR t: m");
  EXPECT_EQ(log::format_line(micros, log::Level::Warn, "t", "m", {}).substr(27), "  WARN t: m");
  EXPECT_EQ(log::file_name_for(micros / 1000000), "lumanto.log.2026-12-14");
  // The first second of a new UTC day goes to the new day's file.
  EXPECT_EQ(log::file_name_for(1797292800), "lumanto.log.2026-12-15");
  // 1797292800 is 20802 times 86400, a UTC midnight; one second less still belongs to the 14th.
  EXPECT_EQ(log::file_name_for(1797292799), "lumanto.log.2026-12-14");
}

// A message with line breaks (an engine's own "GL Type: disabled" block,
// a field holding a traceback) keeps the record's prefix on every line.
TEST(LogFormat, EveryLineCarriesThePrefix) {
  const std::int64_t micros = 1797260714123456;
  const std::string prefix = "2026-12-14T15:05:14.123456Z  WARN lumanto_desktop_lib::shell: ";
  // CR LF counts as one break and the blank line stays as a bare prefix. The break inside the
  // field splits the record too, which makes five lines.
  EXPECT_EQ(log::format_line(micros, log::Level::Warn, "lumanto_desktop_lib::shell",
                             "GPU info:\nGL Type: disabled\r\n\nend", {{"detail", "a\nb"}}),
            prefix + "GPU info:\n" + prefix + "GL Type: disabled\n" + prefix + "\n" + prefix + "end detail=a\n" +
                prefix + "b");
  std::string text = log::format_line(micros, log::Level::Info, "t", "one\rtwo\n", {});
  std::istringstream lines(text);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count)
    EXPECT_TRUE(line.starts_with("2026-12-14T15:05:14.123456Z  INFO t: ")) << line;
  // A lone carriage return also breaks the line, and the final line feed opens a third, empty
  // line: "one", "two" and "".
  EXPECT_EQ(count, 3);
}

TEST(LogFilter, LevelsAndDirectives) {
  struct Case {
    const char* filter;
    log::Level level;
    const char* target;
    bool passes;
  };
  // A directive covers its module and the modules below it. With pdf=debug, pdf::tools passes at
  // debug, while pdfx merely shares the letters and falls back to warn.
  const Case cases[] = {
      {"info", log::Level::Info, "lumanto_desktop_lib", true},
      {"info", log::Level::Debug, "lumanto_desktop_lib", false},
      {"not a filter", log::Level::Info, "x", true},
      {"not a filter", log::Level::Debug, "x", false},
      {"", log::Level::Debug, "x", false},
      {"warn", log::Level::Info, "x", false},
      {"TRACE", log::Level::Trace, "x", true},
      {"warn,lumanto_desktop_lib::pdf=debug", log::Level::Debug, "lumanto_desktop_lib::pdf::tools", true},
      {"warn,lumanto_desktop_lib::pdf=debug", log::Level::Debug, "lumanto_desktop_lib::pdfx", false},
      {"warn,lumanto_desktop_lib::pdf=debug", log::Level::Info, "lumanto_desktop_lib", false},
      {"lumanto_desktop_lib=error", log::Level::Warn, "lumanto_desktop_lib::x", false},
  };
  for (const auto& c : cases) {
    log::set_filter(c.filter);
    EXPECT_EQ(log::enabled(c.level, c.target), c.passes) << c.filter << " / " << c.target;
  }
  log::set_filter("info");
}

TEST(LogFile, AppendsToTheDaysFileAndRecordsPanics) {
  testkit::TempDir dir;
  const auto name = log::file_name_for(std::time(nullptr));
  // This line is on disk before the logger opens the file, so finding it at offset 0 later shows
  // that the logger appends and does not truncate.
  std::ofstream(dir.path() / name) << "earlier line\n";
  unsetenv(log::kFilterEnv);
  ASSERT_TRUE(log::init_logging(dir.path()));
  log::info("lumanto_desktop_lib::test", "hello", {{"n", "1"}});
  log::debug("lumanto_desktop_lib::test", "hidden");
  log::log_panic_text("panicked at src/x.cpp:3:7:\nboom", "src/x.cpp:3");
  log::flush();
  std::ifstream in(dir.path() / name);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  EXPECT_EQ(text.rfind("earlier line\n", 0), 0u);
  EXPECT_NE(text.find(" INFO lumanto_desktop_lib::test: hello n=1\n"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  // The payload's second line carries the record's prefix too.
  const std::string panic = "ERROR lumanto_desktop_lib: panic location=src/x.cpp:3 payload=panicked at src/x.cpp:3:7:\n";
  const auto at = text.find(panic);
  ASSERT_NE(at, std::string::npos);
  // Cuts out the line after the panic's first line. It starts with a time that can't be known
  // here, so just its end is compared.
  const std::string next = text.substr(at + panic.size(), text.find('\n', at + panic.size()) - at - panic.size());
  EXPECT_TRUE(next.ends_with(" ERROR lumanto_desktop_lib: boom")) << next;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}
