#pragma once
// A page's content streams as the edits change them.
#include <cstddef>
#include <string>
#include <vector>

#include "pdf/document.h"

namespace lumanto::pdf::editor {

// Streams of nothing but "q" ahead of a page's content, which overlays put
// there. Object ids count streams after them, so that an overlay never
// renumbers what was listed before it.
std::size_t leading_save_streams(const std::vector<QPDFObjectHandle>& streams);
// Gives the page a Contents array of its own (when it has an array), so that
// what is added to it reaches no other page.
void own_page_contents(QPDFObjectHandle page);
// Puts a new stream of `data` in place of the page's stream at that index,
// in an array of the page's own: another page drawing the old stream keeps it.
void replace_page_stream(QPDF& doc, QPDFObjectHandle page, std::size_t stream_index, const std::string& data);
// Whether every content stream of the page decodes and parses.
bool page_content_decodes(QPDFObjectHandle page);
// Every stream whose filters fail, or that the library warns about, gets the
// data they give before failing (none past `cap`), unfiltered, and a page's
// content under a filter nobody knows gets none: no reader could read more of
// them, and a copy written so reads without errors.
void settle_damaged_streams(PdfDocument& doc, std::size_t cap = std::size_t{64} << 20);

}  // namespace lumanto::pdf::editor
