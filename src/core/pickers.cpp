/*
 * Turns the files chosen in the host's open dialog into records, and records into JSON. pick_files
 * runs the PDF check on a path before selected_file reads its size, and either failure discards
 * the records gathered so far.
 */
#include "core/pickers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/path_rules.h"
#include "core/text.h"

namespace lumanto::core {

Json to_json(const SelectedFile& f) {
  Json j = Json::object();
  j["path"] = f.path;
  j["name"] = f.name;
  j["size_bytes"] = f.size_bytes;
  return j;
}

Json to_json(const std::vector<SelectedFile>& files) {
  Json out = Json::array();
  for (const auto& f : files) out.push_back(to_json(f));
  return out;
}

Result<SelectedFile> selected_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return fail(AppError::msg(errno_text(errno)));
  SelectedFile f;
  // stat above used the raw bytes; this text may differ from them when the path isn't valid UTF-8.
  f.path = to_utf8_lossy(path);
  auto name = file_name_of(path);
  f.name = (name && is_valid_utf8(*name)) ? *name : "file";
  f.size_bytes = static_cast<std::uint64_t>(st.st_size);
  return f;
}

Result<std::vector<SelectedFile>> pick_files(Host& host, std::string title, std::string filter_name,
                                             std::vector<std::string> extensions) {
  // Must be worked out before extensions is moved into the filter below.
  const bool check_pdf = std::find(extensions.begin(), extensions.end(), "pdf") != extensions.end();
  DialogRequest request;
  request.mode = DialogRequest::Mode::OpenFiles;
  request.title = std::move(title);
  request.filter = DialogFilter{std::move(filter_name), std::move(extensions)};
  std::vector<SelectedFile> out;
  for (const auto& path : host.show_file_dialog(request)) {
    if (check_pdf) {
      auto ext = extension_of(path);
      // A filter can list other types beside "pdf", so files without that extension skip the check
      // instead of failing it.
      if (ext && is_valid_utf8(*ext) && iequals_ascii(*ext, "pdf"))
        if (auto r = validate_pdf_path(path); !r) return fail(r.error());
    }
    auto f = selected_file(path);
    if (!f) return fail(f.error());
    out.push_back(std::move(*f));
  }
  return out;
}

}  // namespace lumanto::core
