/*
 * Reads a ZIP member whole, opened read-only, in pieces of 4096 bytes.
 */
#include "support/zip_entry.h"

#include <zip.h>

namespace lumanto::testkit {

std::string zip_entry(const std::filesystem::path& file, const std::string& name) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!z) return "<no zip>";
  zip_file_t* f = zip_fopen(z, name.c_str(), 0);
  std::string out;
  if (f) {
    char buf[4096];
    // Zero at the end and -1 on an error both stop the loop, keeping what was read.
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    zip_fclose(f);
  } else {
    out = "<missing>";
  }
  zip_close(z);
  return out;
}

}  // namespace lumanto::testkit
