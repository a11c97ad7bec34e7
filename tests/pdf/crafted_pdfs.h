#pragma once
// Hostile PDFs for the bounded-work tests and benchmarks, written at run time
// (the large ones are never committed): each asks a reader for far more work
// or depth than its size suggests.
#include <filesystem>
#include <string_view>
#include <vector>

namespace lumanto::testpdf {

enum class CraftedKind {
  DeepPageTree,      // Pages nodes nested 100,000 levels
  DeepNesting,       // arrays nested 100,000 deep in content and in an object
  ManyObjects,       // 180,000 indirect objects hung on one page
  ManyOperators,     // 2,000,000 text operators in one stream
  OperandFlood,      // a stream of 16 MiB of numbers and no operator
  FlateBomb,         // a content stream that inflates to 8 GiB
  CmapBomb,          // five fonts, each 3,000 ranges over every two-byte code
  WidthBomb,         // a composite font whose widths repeat every code 20,000 times
  SelfReferencingForms,  // forms that draw themselves, each other, and fan out
  LargeFormDrawnOften,   // a 2 MiB form drawn 60 times on each of 5 pages
  FormChain,             // ten forms, each drawing the next ten times (3 KB)
  SharedLargeResource,   // 150 pages that each draw one shared 2 MiB form with a large image
};

std::vector<CraftedKind> all_crafted_kinds();
std::string_view crafted_name(CraftedKind kind);
// Writes the file (at most 10 MB).
void write_crafted_pdf(CraftedKind kind, const std::filesystem::path& path);

}  // namespace lumanto::testpdf
