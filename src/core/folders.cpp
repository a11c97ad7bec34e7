/*
 * Builds the program's folders from the platform's base folders. The *_data_path functions only
 * join names, the *_data_dir functions also create the result, and the subfolders are made below
 * those. An error from any level is passed up unchanged, so the first failure is the one the
 * caller sees.
 */
#include "core/folders.h"

#include "platform/known_folders.h"

namespace lumanto::core {

namespace fs = std::filesystem;

Result<void> create_dir_all(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(AppError::io(ec));
  // create_directories answers success for an existing non-folder path too.
  if (!fs::is_directory(dir, ec))
    return fail(AppError::io(std::make_error_code(std::errc::not_a_directory)));
  return {};
}

namespace {
// Takes a Result so that calls can be chained without a check between them: an error goes straight
// through and nothing is created.
Result<fs::path> created(Result<fs::path> dir) {
  if (!dir) return dir;
  if (auto r = create_dir_all(*dir); !r) return fail(r.error());
  return dir;
}

// `base` has already been created by the caller's argument; for logs_dir this adds "logs" below
// the roaming folder and creates that too.
Result<fs::path> ensure(Result<fs::path> base, std::string_view sub) {
  if (!base) return base;
  return created(*base / sub);
}
}  // namespace

Result<fs::path> roaming_data_path() {
  auto root = platform::roaming_app_data();
  if (!root) return fail(AppError::msg("No data directory"));
  return *root / kAppFolderName;
}

Result<fs::path> local_data_path() {
  auto root = platform::local_app_data();
  if (!root) return fail(AppError::msg("No local data directory"));
  return *root / kAppFolderName;
}

Result<fs::path> roaming_data_dir() { return created(roaming_data_path()); }
Result<fs::path> local_data_dir() { return created(local_data_path()); }

Result<fs::path> logs_dir() { return ensure(roaming_data_dir(), "logs"); }
Result<fs::path> components_dir() { return ensure(local_data_dir(), "components"); }
Result<fs::path> app_temp_dir() { return ensure(local_data_dir(), "temp"); }
// Every sealed file (the account's refresh token, the AI key) lives in one
// folder; older builds kept the token in "secure", still read (secrets.cpp).
Result<fs::path> secure_dir() { return ensure(local_data_dir(), "secrets"); }

// Creates the folder but not the file. `name` must be relative, since joining an absolute path
// would drop the folder.
Result<fs::path> secure_file_path(std::string_view name) {
  auto dir = secure_dir();
  if (!dir) return dir;
  return *dir / name;
}

fs::path default_download_dir() {
  // The first folder the platform knows wins. The documents folder gets a subfolder of the
  // program's own, and the last resort is the current working folder.
  if (auto d = platform::downloads_folder()) return *d;
  if (auto d = platform::documents_folder()) return *d / kAppFolderName;
  if (auto d = platform::profile_folder()) return *d / "Downloads";
  return ".";
}

}  // namespace lumanto::core
