#pragma once
// Text on existing pages with the standard Helvetica fonts: page resources,
// page boxes, appended content and stamping one line.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumanto::pdf::text {

// "LmHelv", then "B" when bold, then "I" when italic.
std::string helvetica_resource_name(bool bold, bool italic);

struct PageResources {
  enum class Kind { None, Indirect, Direct } kind = Kind::None;
  QPDFObjGen id;            // Indirect
  QPDFObjectHandle copy;    // Direct: a copy of the dictionary
};

// Walks up from the page (at most 32 nodes) to the first Resources entry.
PageResources find_page_resources(QPDF& doc, QPDFObjGen page);
bool page_has_resource(QPDF& doc, QPDFObjGen page, std::string_view category, std::string_view name);
// Sets category/name to the value; an indirect resources or category
// dictionary changes for every page that shares it, an inherited direct one
// is copied onto the page.
std::expected<void, std::string> add_page_resource(QPDF& doc, QPDFObjGen page, std::string_view category,
                                                   std::string_view name, QPDFObjectHandle value);
std::expected<void, std::string> set_page_resources(QPDF& doc, QPDFObjGen page, QPDFObjectHandle resources);
// Four numbers of the page's own or inherited box (at most 32 nodes up).
std::optional<std::array<float, 4>> inherited_page_box(QPDF& doc, QPDFObjGen page, std::string_view key);

// Makes sure the page's fonts hold the Helvetica of that style; answers its name.
std::expected<std::string, std::string> ensure_helvetica_font(QPDF& doc, QPDFObjGen page, bool bold, bool italic);
std::expected<void, std::string> ensure_regular_helvetica(QPDF& doc, QPDFObjGen page);

// Appends a new content stream after the page's content.
core::Result<void> append_annotation_content(QPDF& doc, QPDFObjGen page, std::string_view content);

// Puts the page's existing content between q and Q (as many as its own
// unbalanced q and Q need), so that whatever state it leaves behind (a
// transformation, a clip, a colour, an invisible text mode) does not reach
// what is appended after it. A page whose content already leaves no state
// is left as it is.
core::Result<void> isolate_page_content(QPDF& doc, QPDFObjGen page);

// Draws one line of text in regular Helvetica, black, fill mode, at x/y in
// the page's default user space, over the page's content.
core::Result<void> stamp_text_on_page(QPDF& doc, QPDFObjGen page, std::string_view text, float x, float y,
                                      float size);

}  // namespace lumanto::pdf::text
