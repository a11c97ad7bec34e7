#pragma once
// Opening PDF files for the tools: qpdf reads objects from the file as it
// needs them, the file is never copied into memory, and what the object
// model of a document would cost is checked before any work copies it.
#include <qpdf/QPDF.hh>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumanto::pdf::text {

// A damaged file is rebuilt by scanning all of it, a few MB a second; larger
// files than this are not rebuilt.
inline constexpr std::uint64_t kMaxRepairBytes = std::uint64_t{256} << 20;

// Parses `path` into `q`, which keeps the file open. Throws what qpdf throws.
void open_pdf_file(QPDF& q, const std::filesystem::path& path, const char* description,
                   const char* password = nullptr);

// The same as if the file's cross-reference data were gone, so that qpdf
// rebuilds it from the objects in the file: for a file whose table reads but
// leads to no pages. Files larger than kMaxRepairBytes are not rebuilt.
void open_pdf_file_rebuilt(QPDF& q, const std::filesystem::path& path, const char* description);

// Reads from disk by the files opened here, all of them so far: a record of
// the work, which tests compare with the size of what was read.
std::uint64_t pdf_file_reads();

// The reason to refuse a damaged file that is too large to rebuild, or nothing.
std::optional<std::string> repair_refusal(const std::filesystem::path& path, const std::exception& e);

// What a document's objects may hold before a tool works on it. Merging a
// document at these bounds (300,000 small objects, or an array of a million
// entries) adds about 500 MB; ten times either took 5 to 10 GB.
inline constexpr std::size_t kMaxObjects = 300'000;
inline constexpr std::size_t kMaxObjectBytes = std::size_t{2} << 20;  // text of one non-stream object
inline constexpr std::size_t kMaxObjectStreamBytes = std::size_t{64} << 20;

// The reason to refuse the document's object model, or nothing: more objects
// than kMaxObjects, or an object whose text (a stream's dictionary, not its
// data) is longer than kMaxObjectBytes (a huge array or dictionary). Each
// object is measured from its own bytes, so a cross-reference table that
// lies about where objects are, or how many, changes nothing: where its
// entries don't match the file, the objects qpdf's rebuild would find are
// counted and measured instead.
std::optional<std::string> object_model_refusal(QPDF& q, const std::filesystem::path& path);

// The objects written in the open in `path` whose own text names /Catalog,
// read from the file without parsing any object: parsed, every object of a
// file is kept by the library for the document's life.
std::vector<QPDFObjGen> catalogue_candidates(QPDF& q, const std::filesystem::path& path);

}  // namespace lumanto::pdf::text
