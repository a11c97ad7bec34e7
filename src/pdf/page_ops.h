#pragma once
// Page operations without an outside program: crop, rotate, reorder, repair,
// and the keep list of page deletion.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "core/error.h"

namespace lumanto::pdf {

core::Result<void> crop_pdf(const std::filesystem::path& input, double margin,
                            const std::filesystem::path& output);
core::Result<void> rotate_pdf(const std::filesystem::path& input, std::int64_t angle, std::string_view pages,
                              const std::filesystem::path& output);
core::Result<void> apply_page_rotations(const std::filesystem::path& input, std::string_view list,
                                        const std::filesystem::path& output);
core::Result<void> reorder_pdf_pages(const std::filesystem::path& input, std::string_view selection,
                                     const std::filesystem::path& output);
core::Result<void> repair_pdf(const std::filesystem::path& input, const std::filesystem::path& output);

std::vector<std::uint64_t> pages_to_keep(std::uint64_t page_count, const std::set<std::uint64_t>& remove);

// A page's rotation as drawn: its own or inherited Rotate reduced to 0, 90,
// 180 or 270; an angle that is no multiple of 90 counts as 0.
int effective_rotation(QPDFObjectHandle page);

}  // namespace lumanto::pdf
