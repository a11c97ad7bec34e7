#pragma once
// PDF documents over qpdf: loading from memory, the page list, new documents
// and their page tree, and saving through a temp file renamed into place.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumanto::pdf {

// A parsed document. Loaded from a file, qpdf keeps the file open and reads
// objects from it as they are used; loaded from bytes, it keeps the bytes.
class PdfDocument {
 public:
  PdfDocument();
  PdfDocument(PdfDocument&&) noexcept;
  PdfDocument& operator=(PdfDocument&&) noexcept;
  ~PdfDocument();

  QPDF& qpdf() { return *qpdf_; }
  const QPDF& qpdf() const { return *qpdf_; }

  // Internal: the loader hands over the bytes it parsed.
  void keep_bytes(std::shared_ptr<std::string> bytes) { bytes_ = std::move(bytes); }
  // Documents made by new_pdf_document are written with the version 1.5.
  bool is_new() const { return new_; }
  void mark_new() { new_ = true; }
  // The file's cross-reference data led to no pages and was rebuilt from its objects.
  bool is_rebuilt() const { return rebuilt_; }
  void mark_rebuilt() { rebuilt_ = true; }
  // The page tree was hung anew in memory (settle_page_tree).
  bool is_tree_settled() const { return tree_settled_; }
  void mark_tree_settled() { tree_settled_ = true; }

 private:
  std::shared_ptr<std::string> bytes_;
  bool new_ = false;
  bool rebuilt_ = false;
  bool tree_settled_ = false;
  std::unique_ptr<QPDF> qpdf_;
};

struct PdfPage {
  std::uint32_t number = 0;  // from 1
  QPDFObjectHandle object;   // the page dictionary
};

// Checks the path (validate_pdf_path) and parses the file in place. No
// password is given: files with an empty user password open, others fail
// with the Validation kPasswordNeededText. A document whose objects would not
// fit in memory when copied is refused, and so is a damaged file too large
// to rebuild; one whose object numbers leave no room for new objects is
// numbered anew. Failures say what is wrong in the user's words; the
// library's own text goes to the log.
core::Result<PdfDocument> load_pdf_document(const std::filesystem::path& path);

// The same from bytes in memory; `description` names the source in errors.
core::Result<PdfDocument> load_pdf_bytes(std::shared_ptr<std::string> bytes,
                                         const std::string& description,
                                         const char* password = nullptr);

// The pages in page-tree order. Never fails: loops, broken links and
// unreadable nodes end their branch.
std::vector<PdfPage> list_pdf_pages(PdfDocument& doc);

// Whether other readers may see other pages than list_pdf_pages: the file was
// rebuilt from its objects, its page tree loops, repeats a node or lists kids
// that are no pages, or the tree was settled on loading.
bool pages_read_with_repairs(PdfDocument& doc);

// Whether every reader finds the pages list_pdf_pages lists: the catalogue's
// Pages is a node with kids, no node is passed over or met twice, no page
// lists kids of its own, and each node's Count is the number of pages under it.
bool page_tree_is_true(QPDF& q);

// Where the tree is not true, hangs the pages list_pdf_pages finds under one
// new node with their true count, each with what it inherited; the catalogue
// keeps everything else. load_pdf_document does this, so that a tool saving
// the document writes a tree every reader reads alike. Answers whether the
// tree changed.
bool settle_page_tree(PdfDocument& doc);

// The page count of a written file as readers see it: a Pdf error when it
// can't be opened, when its tree is not true, or when the library's own page
// list counts otherwise.
core::Result<std::size_t> written_page_count(const std::filesystem::path& path, const std::string& password = {});
// The error with every mention of the staged file replaced by the output the
// user chose: a failure never names the file staged beside it.
core::AppError naming_output(core::AppError error, const std::filesystem::path& staged,
                             const std::filesystem::path& output);

// Whether a written file holds what every reader needs: a trailer /Size, an
// indirect catalogue of /Type /Catalog, and indirect pages of /Type /Page
// with a media box of their own or inherited.
bool written_whole(QPDF& q);

// Opens a written file for its check: without the library's recovery, which
// would hide a damaged table or trailer. Throws what qpdf throws.
void open_as_written(QPDF& q, const std::filesystem::path& path, const std::string& name,
                     const std::string& password = {});

// Writes a plain copy holding exactly `pages`, each with the attributes it
// inherited, for a reader that must see the pages listed here. The catalogue
// keeps everything but its page tree.
core::Result<void> write_pages_copy(PdfDocument& doc, const std::vector<PdfPage>& pages,
                                    const std::filesystem::path& path);

// An empty document that is written with the header version 1.5.
PdfDocument new_pdf_document();

// Gives a new document one page-tree node with these pages and a catalogue.
void build_page_tree(PdfDocument& doc, const std::vector<QPDFObjectHandle>& pages);

// How write_pdf_file writes: the header version, and the text that begins
// the Pdf error of a failed write.
struct PdfWriteOptions {
  bool force_version_15 = false;
  std::string_view error_prefix = "No se pudo guardar: ";
};

// Writes to a temp file beside `path`, then renames it over `path`, so a
// failed write never replaces a good file.
core::Result<void> write_pdf_file(QPDF& q, const std::filesystem::path& path, const PdfWriteOptions& options = {});

// Writes to a file the caller made (`file`, closed here; `name` in errors).
// Every write first gives the document what readers need to open it (an
// indirect catalogue, a trailer /Size, pages of /Type /Page with a media
// box); a stream that no longer decodes makes the file be written again with
// every stream as it is.
core::Result<void> write_pdf_to(QPDF& q, const std::filesystem::path& name, std::FILE* file,
                                const PdfWriteOptions& options = {});

// write_pdf_file with the version 1.5 for documents made by new_pdf_document.
core::Result<void> save_pdf_document(PdfDocument& doc, const std::filesystem::path& path,
                                     std::string_view error_prefix = "No se pudo guardar: ");

// The library's text of a caught exception, without qpdf's file prefix.
std::string library_error_text(const std::exception& e);

inline constexpr std::string_view kPdfLogTarget = "lumanto_desktop_lib::pdf";
inline constexpr const char* kPasswordNeededText =
    "Este PDF está protegido con contraseña. Quítala primero con «Desbloquear PDF».";
inline constexpr const char* kWrongPasswordText = "La contraseña no es correcta o el PDF no se pudo desbloquear.";
inline constexpr const char* kDamagedPdfText = "el archivo está dañado y no se puede leer";

// What the user reads of a file the library gave up on (`what` names it in
// the log, where the library's own text goes).
std::string unreadable_pdf_reason(const std::exception& e, std::string_view what);

}  // namespace lumanto::pdf
