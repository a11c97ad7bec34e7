#pragma once
// The search of the usual install places on this machine. Fixed folders only,
// never PATH. Every fixed system folder lies under the search root
// (LUMANTO_SEARCH_ROOT, default "/"), so that tests can build a fake tree;
// per-user folders come from HOME. Empty variables count as unset.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "components/models.h"

namespace lumanto::components {

inline constexpr const char* kSearchRootEnv = "LUMANTO_SEARCH_ROOT";

std::filesystem::path search_root();

std::optional<std::filesystem::path> first_existing_path(const std::vector<std::filesystem::path>& candidates);

// Depth-first, the greatest subfolder name first, down to three levels below.
std::optional<std::filesystem::path> find_file_in_tree(const std::filesystem::path& folder, const std::string& file_name,
                                                       int depth = 0);

// The per-user and system bin folders, then per package the /opt and home
// folders (each "bin" first), then the /opt folders whose name contains the
// tool name, searched as trees.
std::optional<std::filesystem::path> search_system_tool(const std::vector<std::string>& file_names,
                                                        const std::vector<std::string>& package_names,
                                                        const std::string& tool_name);

// The system search of one component; nothing for the parameterised ids and
// pdfium.
std::optional<std::filesystem::path> system_search(const ComponentId& id);

}  // namespace lumanto::components
