// Writes that failed for want of room, said as a full disk with its folder.
#include <sys/statvfs.h>

#include "core/path_rules.h"
#include "pdf/editor/sessions.h"

namespace lumanto::pdf::editor {

namespace fs = std::filesystem;

namespace {

// Room the file system keeps beyond the file itself: a written PDF is
// rarely larger than its source by more than this.
constexpr std::uintmax_t kSlackBytes = std::uintmax_t{1} << 20;

bool lacks_room(const std::string& text, const fs::path& folder, const fs::path& sized_like) {
  for (int err : {EACCES, EPERM, EROFS, ENOENT})
    if (text.find(core::errno_text(err)) != std::string::npos) return false;
  for (int err : {ENOSPC, EDQUOT})
    if (text.find(core::errno_text(err)) != std::string::npos) return true;
  struct statvfs st {};
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &st) != 0) return false;
  std::error_code ec;
  std::uintmax_t needed = fs::file_size(sized_like, ec);
  if (ec) needed = 0;
  const std::uintmax_t room = static_cast<std::uintmax_t>(st.f_bavail) * st.f_frsize;
  return room < needed + kSlackBytes;
}

}  // namespace

core::AppError write_failure(const std::string& text, const fs::path& folder, const fs::path& sized_like) {
  if (!lacks_room(text, folder, sized_like)) return core::AppError::io(text);
  return core::AppError::msg(std::string(core::kDiskFullText) + " Carpeta: " + core::lossy_path_text(folder));
}

core::AppError scratch_write_failure(const std::string& text, const fs::path& working) {
  const fs::path scratch = working.parent_path().parent_path();
  if (!lacks_room(text, working.parent_path(), working)) return core::AppError::msg(text);
  return core::AppError::msg(std::string(core::kDiskFullText) +
                             " Carpeta de trabajo del editor: " + core::lossy_path_text(scratch) +
                             ". El cambio no se aplicó; el archivo original no se ha modificado.");
}

}  // namespace lumanto::pdf::editor
