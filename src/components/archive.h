#pragma once
// Extraction of ZIP and TGZ component packages below a target folder. Names
// that could reach outside the target, links, devices and names with two
// consecutive dots are refused; the first refusal or failure ends it.
#include <filesystem>
#include <functional>
#include <string_view>

#include "components/models.h"

namespace lumanto::components {

using Extractor = std::function<CResult<void>(const std::filesystem::path& package, const std::filesystem::path& target)>;

CResult<std::filesystem::path> safe_archive_entry_path(const std::filesystem::path& target, std::string_view name);

CResult<void> extract_zip_archive(const std::filesystem::path& package, const std::filesystem::path& target);
CResult<void> extract_tgz_archive(const std::filesystem::path& package, const std::filesystem::path& target);

}  // namespace lumanto::components
