#pragma once
// Points the logger at a temporary folder and reads back what was written.
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "core/log.h"
#include "support/temp_home.h"

namespace lumanto::testkit {

class LogCapture {
 public:
  LogCapture() { (void)log::init_logging(dir_.path()); }
  std::string text() const {
    log::flush();
    std::ifstream in(dir_.path() / log::file_name_for(std::time(nullptr)));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::size_t count(std::string_view needle) const {
    std::string all = text();
    std::size_t n = 0;
    for (auto pos = all.find(needle); pos != std::string::npos; pos = all.find(needle, pos + 1)) ++n;
    return n;
  }

 private:
  TempDir dir_;
};

}  // namespace lumanto::testkit
