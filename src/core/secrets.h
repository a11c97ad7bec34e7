#pragma once
// Protected secret files: small texts sealed for the current user and kept in
// the local "secrets" folder, one file per name, holding the sealed bytes only.
// A name still in the "secure" folder of older builds is read from there
// until it is written again or deleted.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumanto::core {

// local data folder + "keyring/master.key": the sealing key's file.
std::filesystem::path master_key_path();

// The sealing pair; failures are the fixed message errors
// "DPAPI CryptProtectData falló" and "DPAPI CryptUnprotectData falló".
Result<std::string> dpapi_protect(std::string_view plain);
Result<std::string> dpapi_unprotect(std::string_view sealed);

// Nothing when the file is absent; "secret utf8" when the unsealed bytes are
// not UTF-8. The text is answered as it was written (not trimmed).
Result<std::optional<std::string>> read_secret_file(std::string_view name);
// Seals first; the file is replaced atomically with mode 0600.
Result<void> write_secret_file(std::string_view name, std::string_view text);
// Fails only when the secure folder can't be had.
Result<void> delete_secret_file(std::string_view name);

// Writes sealed bytes to a file of a private folder (0700), mode 0600.
Result<void> write_sealed_file(const std::filesystem::path& path, std::string_view sealed);

}  // namespace lumanto::core
