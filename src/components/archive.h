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
// How many entries (files and folders) a package of `package_bytes` may
// hold: one for each KiB of it, and never fewer than 10,000.
std::uint64_t unpacked_entry_limit(std::uint64_t package_bytes);
// "El paquete tiene más de N entradas, el límite para su tamaño; ...".
ComponentError too_many_entries(std::uint64_t limit);

struct UnpackLimits {
  // Bytes alone: the entries keep the limit of the smallest package.
  UnpackLimits(std::uint64_t bytes, std::uint64_t entries = unpacked_entry_limit(0))
      : bytes(bytes), entries(entries) {}
  std::uint64_t bytes;
  std::uint64_t entries;
};
// Both limits of a package of `package_bytes`.
UnpackLimits unpack_limits(std::uint64_t package_bytes);

// Bounded by the package file's own size.
CResult<void> extract_zip_archive(const std::filesystem::path& package, const std::filesystem::path& target);
CResult<void> extract_tgz_archive(const std::filesystem::path& package, const std::filesystem::path& target);
// Bounded by the bytes written in all (the declared size of each entry and
// the bytes it really gives both count) and by the number of entries.
CResult<void> extract_zip_archive_bounded(const std::filesystem::path& package, const std::filesystem::path& target,
                                          UnpackLimits limits);
CResult<void> extract_tgz_archive_bounded(const std::filesystem::path& package, const std::filesystem::path& target,
                                          UnpackLimits limits);

}  // namespace lumanto::components
