/*
 * Turns a request value into a typed request, and that into a JSON, DOCX or PDF file. The parse
 * functions check the record's fields and copy them out; the export functions clean the output
 * path, write there and return the cleaned path. JSON and DOCX are built from the content, while
 * PDF passes ready HTML through a temporary file and a conversion.
 */
#include "curriculum/cv_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "core/atomic_file.h"
#include "core/folders.h"
#include "core/path_rules.h"
#include "core/record_reader.h"
#include "core/uuid.h"
#include "curriculum/docx/cv_docx.h"
#include "pdf/pdf.h"

namespace lumanto::curriculum {

namespace fs = std::filesystem;
using core::AppError;
using core::fail;
using core::Result;

namespace {

Result<SortedJson> content_of(const Json* value) { return core::sorted_json(*value, 2); }

// A new file with exactly these bytes; an existing one is an error.
Result<void> write_new_file(const fs::path& path, std::string_view bytes) {
  // Mode 0600 keeps the résumé's text readable by its owner alone while it sits in the temporary
  // folder.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(AppError::io(std::error_code(errno, std::generic_category())));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked: of 10 bytes, 6 taken leave done at 6, and the next
    // turn offers the remaining 4.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close may overwrite errno.
      int err = errno;
      ::close(fd);
      return fail(AppError::io(std::error_code(err, std::generic_category())));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write as late as close, so its result counts too.
  if (::close(fd) != 0) return fail(AppError::io(std::error_code(errno, std::generic_category())));
  return {};
}

struct RemoveFile {
  fs::path path;
  // Errors go into ec and are dropped, as a throw from a destructor would end the program.
  ~RemoveFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

}  // namespace

Result<ExportCvJsonRequest> parse_export_cv_json_request(const Json& value) {
  static constexpr std::array<core::RecordField, 2> kFields = {{{"content", false}, {"output_path"}}};
  auto f = core::read_record_fields(value, "ExportCvJsonRequest", kFields);
  if (!f) return fail(f.error());
  auto content = content_of((*f)[0]);
  if (!content) return fail(content.error());
  return ExportCvJsonRequest{std::move(*content), (*f)[1]->get<std::string>()};
}

Result<ExportCvDocxRequest> parse_export_cv_docx_request(const Json& value) {
  static constexpr std::array<core::RecordField, 3> kFields = {
      {{"content", false}, {"output_path"}, {"accent", true, false}}};
  auto f = core::read_record_fields(value, "ExportCvDocxRequest", kFields);
  if (!f) return fail(f.error());
  auto content = content_of((*f)[0]);
  if (!content) return fail(content.error());
  // The slot of accent is null when the field is left out, which becomes an empty string. The
  // other two are dereferenced unchecked, relying on the reader to fail when they are missing.
  return ExportCvDocxRequest{std::move(*content), (*f)[1]->get<std::string>(),
                             (*f)[2] ? (*f)[2]->get<std::string>() : std::string()};
}

Result<ExportCvPdfRequest> parse_export_cv_pdf_request(const Json& value) {
  static constexpr std::array<core::RecordField, 2> kFields = {{{"html"}, {"output_path"}}};
  auto f = core::read_record_fields(value, "ExportCvPdfRequest", kFields);
  if (!f) return fail(f.error());
  return ExportCvPdfRequest{(*f)[0]->get<std::string>(), (*f)[1]->get<std::string>()};
}

Result<std::string> export_cv_json(const ExportCvJsonRequest& request) {
  std::string path = core::normalize_path(request.output_path);
  if (auto made = core::ensure_parent_dir(path); !made) return fail(made.error());
  // Invalid UTF-8 in a text becomes U+FFFD rather than failing the export.
  std::string text = request.content.dump(2, ' ', false, core::SortedJson::error_handler_t::replace);
  if (auto written = core::write_file_atomic(path, text); !written)
    return fail(AppError::msg("No se pudo guardar JSON: " + written.error().text()));
  return path;
}

Result<std::string> export_cv_docx(const ExportCvDocxRequest& request) {
  // No folder is made here, because build_cv_docx makes the parent itself.
  std::string path = core::normalize_path(request.output_path);
  if (auto built = build_cv_docx(request.content, path, request.accent); !built) return fail(built.error());
  return path;
}

Result<std::string> export_cv_pdf(const ExportCvPdfRequest& request) {
  std::string path = core::normalize_path(request.output_path);
  if (auto made = core::ensure_parent_dir(path); !made) return fail(made.error());
  auto temp_dir = core::app_temp_dir();
  if (!temp_dir) return fail(temp_dir.error());
  // A fresh UUID keeps exports running at the same time from sharing a name, which write_new_file
  // would refuse.
  fs::path html = *temp_dir / ("cv-export-" + core::uuid_v4() + ".html");
  if (auto written = write_new_file(html, request.html); !written) {
    // A failed write can leave a partial file, and the guard below is not yet in place.
    std::error_code ec;
    fs::remove(html, ec);
    return fail(AppError::msg("No se pudo escribir HTML: " + written.error().text()));
  }
  // Lives to the end of the function, so the HTML is there throughout the conversion and goes on
  // success and failure alike.
  RemoveFile remove{html};
  // Read as a Writer document: the web import loses the page's first block.
  if (auto converted = pdf::convert_office_to_pdf(html, path, {}, "HTML (StarWriter)"); !converted)
    return fail(converted.error());
  return path;
}

}  // namespace lumanto::curriculum
