#pragma once
// The shared open-file routine of the picker commands: one filter, several
// files, a record per chosen file.
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/host.h"
#include "core/json.h"

namespace lumanto::core {

struct SelectedFile {
  std::string path;  // lossy UTF-8
  std::string name;  // last component, "file" when there is none or it isn't UTF-8
  std::uint64_t size_bytes = 0;
};

// {path, name, size_bytes}.
Json to_json(const SelectedFile& file);
Json to_json(const std::vector<SelectedFile>& files);

// Cancel or a failed dialog answers an empty list. A chosen ".pdf" is checked
// with validate_pdf_path when the filter lists "pdf"; the first file that
// fails fails the whole list.
Result<std::vector<SelectedFile>> pick_files(Host& host, std::string title, std::string filter_name,
                                             std::vector<std::string> extensions);

// The record of one path, or the system's error text.
Result<SelectedFile> selected_file(const std::string& path);

}  // namespace lumanto::core
