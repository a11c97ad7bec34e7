// The program as users start it: puts the splash look on screen at once
// (early_splash.h), then becomes the program itself, keeping this process's
// id, arguments and exit status.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/version.h"
#include "program/early_splash.h"

namespace {

constexpr const char* kProgramName = "lumanto-desktop-host";

std::string program_path() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return kProgramName;
  return (self.parent_path() / kProgramName).string();
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  const std::string program = program_path();
  if (lumanto::program::early_splash_wanted(lumanto::app::kAppIdentifier)) lumanto::program::start_early_splash();
  ::execv(program.c_str(), argv);
  std::fprintf(stderr, "lumanto: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
  return 127;
}
