#pragma once
// A Word document of paragraphs that hold one run each, packed as an Office
// Open XML package: an A4 portrait page, one default font, no styles of its
// own beyond Normal.
#include <string>
#include <vector>

#include "core/error.h"

namespace lumanto::curriculum::docx {

struct Run {
  std::string text;
  // Half-points; 0 leaves the default size.
  int size = 0;
  bool bold = false;
  bool italic = false;
  // Six hexadecimal digits; empty for the automatic colour.
  std::string color;
};

struct Document {
  // One run per paragraph.
  std::vector<Run> paragraphs;
};

// word/document.xml. A line feed becomes a line break; characters XML does
// not allow are dropped; every text keeps its spaces.
std::string document_xml(const Document& doc);

// The package as the bytes of a ZIP archive; errors carry libzip's text.
core::Result<std::string> package_bytes(const Document& doc);

}  // namespace lumanto::curriculum::docx
