#pragma once
// The HTTPS download of a component package into its part file: redirects to
// https only (five at most), a cap on the declared and on the received size,
// the job's cancel flag looked at while the body arrives, the digest taken as
// the bytes are written, and no file left behind by a failed or cancelled
// download.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "components/models.h"

namespace lumanto::components {

inline constexpr std::uint64_t kMaxDownloadBytes = 524288000;
inline constexpr int kMaxRedirects = 5;
inline constexpr std::chrono::seconds kDownloadIdleTimeout{600};

struct DownloadSpec {
  std::string url;
  std::filesystem::path part_path;
  // Expected size when the server declares none.
  std::uint64_t fallback_size = 0;
  std::uint64_t max_bytes = kMaxDownloadBytes;
  std::chrono::milliseconds idle_timeout = kDownloadIdleTimeout;
  const std::atomic<bool>* cancel = nullptr;
  // After each chunk written: bytes so far and the expected size.
  std::function<void(std::uint64_t downloaded, std::uint64_t expected)> on_chunk;
};

struct DownloadedPackage {
  std::uint64_t bytes = 0;
  // Lower-case hex SHA-256 of the bytes as they were written.
  std::string sha256;
};

CResult<DownloadedPackage> download_component_package(const DownloadSpec& spec);

}  // namespace lumanto::components
