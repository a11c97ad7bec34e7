#pragma once

#include <filesystem>
#include <string>

namespace lumanto::testkit {

// The bytes of a ZIP member, "<missing>" or "<no zip>".
std::string zip_entry(const std::filesystem::path& file, const std::string& name);

}  // namespace lumanto::testkit
