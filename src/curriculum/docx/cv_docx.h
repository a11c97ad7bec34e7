#pragma once
// A résumé as a Word document: the name, job title and contact lines, then
// each visible section in order with the layout of its type.
#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "curriculum/cv_content.h"
#include "curriculum/docx/docx_writer.h"

namespace lumanto::curriculum {

// The paragraphs, built in memory.
docx::Document cv_docx_document(const SortedJson& content, std::string_view accent);

// Builds the document and writes it in place of the file at `output`.
core::Result<void> build_cv_docx(const SortedJson& content, const std::filesystem::path& output,
                                 std::string_view accent);

// The same run in the muted grey of dates and contact lines.
docx::Run muted_run(docx::Run run);

}  // namespace lumanto::curriculum
