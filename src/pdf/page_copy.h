#pragma once
// Copies pages from one document into another. Inherited attributes are made
// explicit; everything a page reaches is copied under new numbers, objects
// shared between pages of one source once per output; references to other
// pages go to their copies when those are in the output and become null
// otherwise, so a link never drags the rest of the source along.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/publish.h"
#include "pdf/document.h"

namespace lumanto::pdf {

inline constexpr int kMaxCopyDepth = 64;
inline constexpr int kMaxInheritLevels = 64;

class PageCopier {
 public:
  // `output_pages`: the source pages that will be pages of the target.
  PageCopier(PdfDocument& target, PdfDocument& source, const std::vector<PdfPage>& source_pages,
             const std::set<QPDFObjGen>& output_pages);
  // The same with the source's page objects already gathered (page_ids), for
  // one source copied into many targets.
  PageCopier(PdfDocument& target, std::shared_ptr<const std::set<QPDFObjGen>> source_pages,
             const std::set<QPDFObjGen>& output_pages);

  static std::shared_ptr<const std::set<QPDFObjGen>> page_ids(const std::vector<PdfPage>& pages);

  // The new indirect page in the target (without Parent).
  core::Result<QPDFObjectHandle> copy_page(QPDFObjectHandle page);

 private:
  using Map = std::map<QPDFObjGen, QPDFObjectHandle>;
  // `body`: copy the referenced object itself, not a reference to it.
  QPDFObjectHandle copy(QPDFObjectHandle obj, int depth, Map& map, bool body = false);
  QPDFObjectHandle copy_stream(QPDFObjectHandle obj, int depth, Map& map, const QPDFObjGen* og);
  QPDFObjectHandle page_target(const QPDFObjGen& og);

  QPDF& target_;
  std::shared_ptr<const std::set<QPDFObjGen>> source_pages_;
  std::set<QPDFObjGen> output_pages_;
  std::map<QPDFObjGen, QPDFObjectHandle> page_targets_;  // first copy (or its placeholder)
  std::set<QPDFObjGen> copied_;
  Map shared_;
  QPDFObjGen current_;
  QPDFObjectHandle current_target_;
};

// The value of an inherited page attribute ("/Resources", "/MediaBox",
// "/CropBox", "/Rotate"): the page's own, else the nearest ancestor's.
QPDFObjectHandle inherited_attribute(QPDFObjectHandle page, const std::string& key);

// A new version-1.5 document with copies of these pages (numbers from 1) of
// `doc`, whose page list is `pages`, in this order.
core::Result<PdfDocument> copy_pages_to_new_document(PdfDocument& doc, const std::vector<PdfPage>& pages,
                                                     const std::vector<std::uint64_t>& numbers);

// Each page into a document of its own, pages[i] to names[i] in `folder`.
// Every file is written into the scratch folder first and all are published
// at the end, so a failure before that leaves no file of this run. `pages`
// is a document's page list (list_pdf_pages).
core::Result<void> write_single_pages(const std::vector<PdfPage>& pages, const core::OutputFolder& folder,
                                      const std::vector<std::string>& names);

// The same, saved to `output`.
core::Result<void> extract_pages_to_pdf(PdfDocument& doc, const std::vector<std::uint64_t>& numbers,
                                        const std::filesystem::path& output);

}  // namespace lumanto::pdf
