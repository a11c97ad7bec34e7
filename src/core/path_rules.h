#pragma once
// Path rules shared by the commands and the tool code: POSIX normalisation,
// extensions, the PDF input check, parent folders and file URIs.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumanto::core {

// Rebuilt from its components: repeated "/" collapse, "." components and a
// trailing "/" go, ".." stays (a leading "." stays too). "\" is an ordinary
// character of a name.
std::string normalize_path(std::string_view path);
bool is_absolute_path(std::string_view path);
// Commands take absolute paths only: a relative one would resolve against
// the program's working folder. Validation errors "La ruta está vacía." and
// "Usa una ruta absoluta: <path>".
Result<void> require_absolute_path(std::string_view path);
// The last component, or nothing for "", "/" or a path ending in "..".
std::optional<std::string> file_name_of(std::string_view path);
// The text after the last "." of the last component (not a leading one);
// nothing when there is none.
std::optional<std::string> extension_of(std::string_view path);
// The folder part, or nothing when the path has none.
std::optional<std::string> parent_of(std::string_view path);

// An existing regular file with the extension pdf (ASCII case ignored). Fails
// with the Validation errors "El archivo no existe: <path>",
// "La ruta no es un archivo" and "Solo se permiten archivos .pdf".
Result<void> validate_pdf_path(const std::filesystem::path& path);

// Creates the parent folder of an output path with its own parents; nothing to
// do for a bare name.
Result<void> ensure_parent_dir(const std::filesystem::path& path);
// What writing `path` may create: `path` itself and its parents, up to the
// first that exists, when they are missing now (deepest first).
std::vector<std::filesystem::path> missing_folders(const std::filesystem::path& path);
// Removes those of `folders` that are empty folders now, in that order: a
// failed job takes back the folders it made, never a file or a link.
void remove_empty_folders(const std::vector<std::filesystem::path>& folders);
// True for the extension mp3 in any ASCII case (not "x.mp3.part").
bool has_mp3_extension(std::string_view path);

// The path as text for a reply; bytes that are not valid UTF-8 become U+FFFD.
std::string lossy_path_text(const std::filesystem::path& path);
std::vector<std::string> paths_to_strings(const std::vector<std::filesystem::path>& paths);
// The file name's last extension replaced by `ext`, or ".ext" added when it
// has none (a leading dot alone is no extension): clip.mov -> clip.mp4.
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view ext);
// The n-th free name for `wanted`: "stem (n).ext", the stem cut (at a
// character's edge) so that the name still fits in 255 bytes.
std::filesystem::path numbered_name(const std::filesystem::path& wanted, int n);

// The extension without its dot, ASCII letters lowered ("" when none).
std::string lower_extension(const std::filesystem::path& path);
// The absolute form of a path, for outside programs: they run in their own
// folder, and a relative path (or one starting with "-") would mean something else there.
std::filesystem::path absolute_path(const std::filesystem::path& path);
// A path text as a command hands it on: normalised, then absolute; empty
// stays empty.
std::filesystem::path normalized_absolute_path(std::string_view text);

// "file://" + the absolute path with every byte but unreserved ones and "/"
// percent-encoded.
std::string file_uri(std::string_view absolute_path);

}  // namespace lumanto::core
