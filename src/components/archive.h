#pragma once
// Extraction of ZIP and TGZ component packages below a target folder. Names
// that could reach outside the target, links, devices and names with two
// consecutive dots are refused; the first refusal or failure ends it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "components/models.h"

namespace lumanto::components {

using Extractor = std::function<CResult<void>(const std::filesystem::path& package, const std::filesystem::path& target)>;

CResult<std::filesystem::path> safe_archive_entry_path(const std::filesystem::path& target, std::string_view name);

// How much a package of `package_bytes` may unpack to: 32 times its size,
// and never less than 64 MiB. Past it the package is refused (a bomb).
std::uint64_t unpacked_size_limit(std::uint64_t package_bytes);
// "El paquete descomprimido pasa de N MB, el límite para su tamaño; ...".
ComponentError unpacked_too_large(std::uint64_t limit);

// Bounded by the package file's own size.
CResult<void> extract_zip_archive(const std::filesystem::path& package, const std::filesystem::path& target);
CResult<void> extract_tgz_archive(const std::filesystem::path& package, const std::filesystem::path& target);
// Bounded by `max_bytes` written in all (the declared size of each entry
// and the bytes it really gives both count).
CResult<void> extract_zip_archive_bounded(const std::filesystem::path& package, const std::filesystem::path& target,
                                          std::uint64_t max_bytes);
CResult<void> extract_tgz_archive_bounded(const std::filesystem::path& package, const std::filesystem::path& target,
                                          std::uint64_t max_bytes);

}  // namespace lumanto::components
