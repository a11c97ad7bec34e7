/*
 * Tests a folder path in steps and fills one record, returning at the first step that fails, so
 * the later fields keep their false defaults. The last step creates a real file instead of reading
 * permission bits, which also covers a read-only mount or a full disk.
 */
#include "core/directory_check.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/path_rules.h"
#include "core/text.h"

namespace lumanto::core {

Json to_json(const DirectoryValidation& v) {
  Json j = Json::object();
  j["exists"] = v.exists;
  j["is_dir"] = v.is_dir;
  j["writable"] = v.writable;
  j["normalized"] = v.normalized;
  j["message"] = or_null(v.message);
  return j;
}

bool probe_writable(const std::string& dir) {
  unsigned char random[6];
  if (sodium_init() < 0) return false;
  randombytes_buf(random, sizeof random);
  std::string name = ".lumanto_write_probe-";
  // Two hex digits for each byte, high half first: 0xA3 becomes "a3", so six bytes give a suffix
  // of twelve characters.
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char b : random) {
    name += kHex[b >> 4];
    name += kHex[b & 0xF];
  }
  std::string path = dir + (dir.ends_with('/') ? "" : "/") + name;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(path.c_str());
  return true;
}

DirectoryValidation validate_directory(std::string_view path, std::optional<bool> require_writable) {
  DirectoryValidation v;
  v.normalized = normalize_path(path);
  const std::string normalized = v.normalized;
  // The record carries valid UTF-8, while the tests below keep the raw bytes of `normalized`: a
  // name that isn't UTF-8 would not be found under its converted form.
  v.normalized = to_utf8_lossy(normalized);
  if (trim(normalized).empty()) {
    v.message = "La ruta está vacía.";
    return v;
  }
  if (!is_absolute_path(normalized)) {
    v.message = "Usa una ruta absoluta.";
    return v;
  }
  struct stat st {};
  if (::stat(normalized.c_str(), &st) != 0) {
    v.message = "La carpeta no existe.";
    return v;
  }
  v.exists = true;
  if (!S_ISDIR(st.st_mode)) {
    v.message = "La ruta no es una carpeta.";
    return v;
  }
  v.is_dir = true;
  v.writable = probe_writable(normalized);
  if (!v.writable && require_writable.value_or(true)) v.message = "No hay permiso de escritura en esa carpeta.";
  return v;
}

}  // namespace lumanto::core
