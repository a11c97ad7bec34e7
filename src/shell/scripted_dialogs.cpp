/*
 * Uses a text file as a queue of answers: each call takes the first line and writes the rest back,
 * so the file itself keeps the place between calls.
 */
#include "shell/scripted_dialogs.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

namespace lumanto::shell {

std::optional<std::vector<std::string>> scripted_dialog_answer() {
  const char* e2e = std::getenv("LUMANTO_E2E");
  const char* file = std::getenv("LUMANTO_E2E_DIALOG_ANSWERS");
  if (e2e == nullptr || std::string_view(e2e) != "1" || file == nullptr) return std::nullopt;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::ifstream in(file);
  // An unreadable file counts as a cancelled dialog, not as unscripted.
  if (!in) return std::vector<std::string>{};
  std::string first;
  std::getline(in, first);
  std::stringstream rest;
  rest << in.rdbuf();
  in.close();
  std::ofstream(file, std::ios::trunc) << rest.str();
  if (first.empty()) return std::vector<std::string>{};
  return std::vector<std::string>{first};
}

}  // namespace lumanto::shell
