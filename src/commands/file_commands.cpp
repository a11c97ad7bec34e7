// Folder, file and shell commands. Paths handed to the system launcher are
// always absolute and go as file:// URIs, never as bare text.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "commands/command_table.h"
#include "core/directory_check.h"
#include "core/folders.h"
#include "core/path_rules.h"
#include "core/text.h"

namespace lumanto::commands {

namespace {

namespace fs = std::filesystem;

// Registers the commands that measure, open, create and validate files and folders. Those that
// open a path given by the caller normalize it, require it to be absolute, and look it up with
// stat before handing it to the system launcher as a file URI. Failures come back as fixed texts,
// as the launcher's message or as the text of errno. No state is kept between calls, but errno
// must be read before another system call can replace it.
core::AppError system_error(int err) {
  return core::AppError::msg(core::errno_text(err));
}

// Follows symbolic links. On failure the cause stays in errno, which get_file_size reads right
// after; the opening commands only care that there is no result.
std::optional<struct stat> stat_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// The launcher's own text on failure, without a prefix.
core::Result<Json> launch(core::Host& host, const std::string& absolute_path) {
  // The error is rebuilt from its text alone, so whatever else it carried does not reach the
  // reply.
  auto r = host.open_uri(core::file_uri(absolute_path));
  if (!r) return core::fail(core::AppError::msg(r.error().text()));
  return Json();
}

// A regular file stands for its folder (itself when it has none).
std::string folder_for(const std::string& path, const struct stat& st) {
  // Only regular files are replaced by their parent: "/a/b.txt" gives "/a", while a directory "/a"
  // stays "/a".
  if (!S_ISREG(st.st_mode)) return path;
  auto parent = core::parent_of(path);
  return (parent && !parent->empty()) ? *parent : path;
}

// mkdir -p with the system's own error of the first step that fails.
int make_dirs(const std::string& path) {
  // Creates each prefix in turn. For "/a/b/c" the search starts after the root slash and yields
  // "/a", "/a/b" and, once no slash is left, the whole path. The path must not be empty.
  for (std::size_t pos = 1;; ++pos) {
    pos = path.find('/', pos);
    std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0777) != 0) {
      // Saved at once, because the stat below may overwrite errno.
      int err = errno;
      struct stat st {};
      // An existing directory is no failure, so the walk goes on. If the last part exists as a
      // file, the result is EEXIST; a file in the middle gives ENOTDIR on the next line. A
      // dangling link also ends with EEXIST, since stat cannot follow it.
      if (err != EEXIST || ::stat(part.c_str(), &st) != 0 || (!S_ISDIR(st.st_mode) && pos == std::string::npos))
        return err;
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    }
    if (pos == std::string::npos) return 0;
  }
}

// Takes the lookup's Result directly, so a folder that could not be determined is reported without
// calling the launcher.
core::Result<Json> open_known(core::Host& host, core::Result<fs::path> dir) {
  if (!dir) return core::fail(dir.error());
  return launch(host, dir->string());
}

}  // namespace

void register_file_commands(CommandTable& table) {
  table.add({"get_system_downloads_directory", {}, [](Context&, const Args&) -> core::Result<Json> {
               return Json(core::to_utf8_lossy(core::default_download_dir().string()));
             }});

  table.add({"get_file_size", {{"path", ArgType::String}}, [](Context&, const Args& args) -> core::Result<Json> {
               if (auto ok = core::require_absolute_path(args.str("path")); !ok) return core::fail(ok.error());
               auto st = stat_of(args.str("path"));
               // Nothing may come between the failed stat and this read of errno.
               if (!st) return core::fail(system_error(errno));
               return Json(static_cast<std::uint64_t>(st->st_size));
             }});

  table.add({"open_data_folder", {},
             [](Context& ctx, const Args&) { return open_known(ctx.host, core::roaming_data_dir()); },
             Pool::Blocking});

  table.add({"open_logs_folder", {},
             [](Context& ctx, const Args&) { return open_known(ctx.host, core::logs_dir()); }, Pool::Blocking});

  table.add({"open_output_folder",
             {{"path", ArgType::String}},
             [](Context& ctx, const Args& args) -> core::Result<Json> {
               std::string path = core::normalize_path(args.str("path"));
               if (!core::is_absolute_path(path)) return core::fail(core::AppError::msg("La carpeta no existe."));
               auto st = stat_of(path);
               // A path that cannot be looked up still goes to the launcher, whose own message
               // becomes the reply. open_output_file and open_directory refuse it themselves
               // instead.
               return launch(ctx.host, st ? folder_for(path, *st) : path);
             },
             Pool::Blocking});

  table.add({"open_output_file",
             {{"path", ArgType::String}},
             [](Context& ctx, const Args& args) -> core::Result<Json> {
               std::string path = core::normalize_path(args.str("path"));
               if (!core::is_absolute_path(path) || !stat_of(path))
                 return core::fail(core::AppError::msg("El archivo no existe"));
               return launch(ctx.host, path);
             },
             Pool::Blocking});

  table.add({"open_directory",
             {{"path", ArgType::String}},
             [](Context& ctx, const Args& args) -> core::Result<Json> {
               std::string path = core::normalize_path(args.str("path"));
               // A relative path skips the lookup and so gets the same refusal as a missing
               // folder.
               auto st = core::is_absolute_path(path) ? stat_of(path) : std::nullopt;
               if (!st) return core::fail(core::AppError::msg("La carpeta no existe."));
               return launch(ctx.host, folder_for(path, *st));
             },
             Pool::Blocking});

  table.add({"create_directory", {{"path", ArgType::String}}, [](Context&, const Args& args) -> core::Result<Json> {
               std::string path = core::normalize_path(args.str("path"));
               // Tested before the absolute check, which would otherwise answer an empty path with
               // the less fitting text.
               if (path.empty()) return core::fail(core::AppError::msg("La ruta está vacía."));
               if (!core::is_absolute_path(path)) return core::fail(core::AppError::msg("Usa una ruta absoluta."));
               if (int err = make_dirs(path); err != 0) return core::fail(system_error(err));
               // Answers the normalized path, which may differ from the one given.
               return Json(core::to_utf8_lossy(path));
             }});

  table.add({"validate_directory",
             {{"path", ArgType::String}, {"requireWritable", ArgType::Bool, /*optional=*/true}},
             [](Context&, const Args& args) -> core::Result<Json> {
               // Stays unset when the key is not there, so validate_directory can tell "not given"
               // from an explicit false.
               std::optional<bool> require;
               if (args.has("requireWritable")) require = args.boolean("requireWritable");
               return core::to_json(core::validate_directory(args.str("path"), require));
             }});
}

}  // namespace lumanto::commands
