#pragma once
// The in-place rewrite of one text run, and why it could not be done.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "pdf/document.h"

namespace lumanto::pdf::editor {

enum class TextRewriteErrorKind { ContentChanged, FontUnknown, Unencodable, InlineImages, WriteFailed, NeedsHelvetica };
struct TextRewriteError {
  TextRewriteErrorKind kind;
  std::string text;  // Unencodable, NeedsHelvetica: the characters; WriteFailed: the error
};
std::string rewrite_error_text(const TextRewriteError& e);

struct BaseFontStyle {
  bool bold = false, italic = false;
};
BaseFontStyle base_font_style(std::string_view base_font);

// Rewrites the string of one text-showing operation of the page, in the
// run's own font when it can draw the text, else in standard Helvetica.
// Answers whether the operations after it moved (Helvetica's font changes
// are operations of their own).
std::expected<bool, TextRewriteError> rewrite_text_run(PdfDocument& doc, QPDFObjGen page, std::size_t stream_index,
                                                       std::size_t op_index, std::string_view new_text,
                                                       bool allow_helvetica = true);

}  // namespace lumanto::pdf::editor
