#pragma once
// The check behind validate_directory: a record, never an error.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace lumanto::core {

struct DirectoryValidation {
  bool exists = false;
  bool is_dir = false;
  bool writable = false;
  std::string normalized;
  std::optional<std::string> message;
};

// {exists, is_dir, writable, normalized, message}.
Json to_json(const DirectoryValidation& v);

// `require_writable` nothing counts as true. The write probe creates a new
// file of its own (never following a link, never truncating anything) and
// removes it again.
DirectoryValidation validate_directory(std::string_view path, std::optional<bool> require_writable);

// True when a fresh probe file could be created in the folder.
bool probe_writable(const std::string& dir);

}  // namespace lumanto::core
