#include "pdf/document.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>

#include "core/atomic_file.h"
#include "core/log.h"
#include "core/path_rules.h"
#include "core/temp_journal.h"
#include "pdf/text/pdf_access.h"
#include "pdf/text/pdf_file.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;


PdfDocument::PdfDocument() : qpdf_(std::make_unique<QPDF>()) {
  qpdf_->setSuppressWarnings(true);
}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

std::string library_error_text(const std::exception& e) {
  if (auto* q = dynamic_cast<const QPDFExc*>(&e)) {
    std::string detail = q->getMessageDetail();
    if (!detail.empty()) return detail;
  }
  return e.what();
}

std::string unreadable_pdf_reason(const std::exception& e, std::string_view what) {
  log::warn(kPdfLogTarget, "the PDF library gave up", {{"what", std::string(what)}, {"detail", library_error_text(e)}});
  return kDamagedPdfText;
}

core::Result<PdfDocument> load_pdf_bytes(std::shared_ptr<std::string> bytes, const std::string& description,
                                         const char* password) {
  PdfDocument doc;
  try {
    doc.qpdf().processMemoryFile(description.c_str(), bytes->data(), bytes->size(), password);
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password)
      return core::fail(core::AppError::validation(password == nullptr ? kPasswordNeededText : kWrongPasswordText));
    return core::fail(core::AppError::pdf("No se pudo abrir " + description + ": " + unreadable_pdf_reason(e, description)));
  } catch (const std::exception& e) {
    return core::fail(core::AppError::pdf("No se pudo abrir " + description + ": " + unreadable_pdf_reason(e, description)));
  }
  doc.keep_bytes(std::move(bytes));
  return doc;
}

namespace {
// Where the trailer names no catalogue (or one without pages), the catalogue
// the file holds. Only objects whose own text names /Catalog are parsed:
// parsing all of them (the library's list of every object) held a GB for a
// file of 20 MB, for as long as the document lived.
void find_catalogue(QPDF& q, const fs::path& path) {
  QPDFObjectHandle root = q.getTrailer().getKey("/Root");
  if (root.isDictionary() && root.getKey("/Pages").isDictionary()) return;
  for (const QPDFObjGen& og : text::catalogue_candidates(q, path)) {
    QPDFObjectHandle o = q.getObjectByObjGen(og);
    if (o.isDictionary() && o.getKey("/Type").isNameAndEquals("/Catalog") && o.getKey("/Pages").isDictionary()) {
      q.getTrailer().replaceKey("/Root", o);
      return;
    }
  }
}

bool make_room(PdfDocument& doc, const std::string& text);

// The document read again from its objects alone, when that finds pages.
std::optional<PdfDocument> rebuilt_document(const fs::path& path, const std::string& text) {
  PdfDocument doc;
  try {
    text::open_pdf_file_rebuilt(doc.qpdf(), path, text.c_str());
    if (text::object_model_refusal(doc.qpdf(), path)) return std::nullopt;
    find_catalogue(doc.qpdf(), path);
    if (text::document_pages(doc.qpdf()).empty()) return std::nullopt;
    // The trailer the rebuild stands on is empty, and the writer gives /Size
    // its true value only where the trailer has the key: without it every
    // copy written would read as damaged again.
    QPDFObjectHandle trailer = doc.qpdf().getTrailer();
    if (!trailer.hasKey("/Size")) trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  doc.mark_rebuilt();
  if (!make_room(doc, text)) return std::nullopt;
  settle_page_tree(doc);
  return doc;
}
}  // namespace

namespace {
// Object numbers this close to the library's limit leave no room for the
// objects a tool adds (a settled page tree, a page number's font).
constexpr int kRoomForNewObjects = 1 << 20;

// The document written anew with its objects numbered from 1, read from
// memory: for a file whose numbers leave no room. Streams are kept as
// they are, whether or not they decode.
std::optional<PdfDocument> renumbered(PdfDocument& doc, const std::string& text) {
  try {
    QPDFWriter writer(doc.qpdf());
    writer.setOutputMemory();
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setPreserveUnreferencedObjects(false);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    auto bytes = std::make_shared<std::string>(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    auto loaded = load_pdf_bytes(std::move(bytes), text);
    if (!loaded) return std::nullopt;
    return std::move(*loaded);
  } catch (const std::exception& e) {
    unreadable_pdf_reason(e, text);
    return std::nullopt;
  }
}

// Renumbers a document (already measured against the object bounds) whose
// numbers leave no room; false when that fails.
bool make_room(PdfDocument& doc, const std::string& text) {
  try {
    // The table's highest number; the library's own count resolves every object.
    const auto table = doc.qpdf().getXRefTable();
    if (table.empty() || table.rbegin()->first.getObj() <= INT_MAX - kRoomForNewObjects) return true;
  } catch (const std::exception&) {
    return false;
  }
  auto fresh = renumbered(doc, text);
  if (!fresh) return false;
  doc = std::move(*fresh);
  doc.mark_rebuilt();
  return true;
}
}  // namespace

core::Result<PdfDocument> load_pdf_document(const fs::path& path) {
  if (auto ok = core::validate_pdf_path(path); !ok) return core::fail(ok.error());
  std::string text = core::lossy_path_text(path);
  auto refused = [&](const std::string& why) { return core::fail(core::AppError::pdf("No se pudo abrir " + text + ": " + why)); };
  PdfDocument doc;
  try {
    text::open_pdf_file(doc.qpdf(), path, text.c_str());
  } catch (const std::exception& e) {
    auto* q = dynamic_cast<const QPDFExc*>(&e);
    if (q != nullptr && q->getErrorCode() == qpdf_e_password) return core::fail(core::AppError::validation(kPasswordNeededText));
    if (q != nullptr && q->getErrorCode() == qpdf_e_damaged_pdf)
      if (auto rebuilt = rebuilt_document(path, text)) return std::move(*rebuilt);
    if (auto why = text::repair_refusal(path, e)) return refused(*why);
    return refused(unreadable_pdf_reason(e, text));
  }
  try {
    if (auto why = text::object_model_refusal(doc.qpdf(), path)) return refused(*why);
  } catch (const std::exception&) {
    // A part the check can't read is left to the tool, as before.
  }
  // A table that reads but leads nowhere (offsets of 0, a trailer without
  // its catalogue) gives no pages; the objects themselves may.
  if (text::document_pages(doc.qpdf()).empty())
    if (auto rebuilt = rebuilt_document(path, text)) return std::move(*rebuilt);
  if (!make_room(doc, text)) return refused(kDamagedPdfText);
  settle_page_tree(doc);
  return doc;
}

std::vector<PdfPage> list_pdf_pages(PdfDocument& doc) {
  // One iterative walk for every tool: the text engine lists pages the same way.
  std::vector<PdfPage> pages;
  for (QPDFObjectHandle& node : text::document_pages(doc.qpdf()))
    pages.push_back({static_cast<std::uint32_t>(pages.size() + 1), node});
  return pages;
}

bool pages_read_with_repairs(PdfDocument& doc) {
  bool irregular = false;
  text::document_pages(doc.qpdf(), &irregular);
  return irregular || doc.is_rebuilt() || doc.is_tree_settled();
}

bool page_tree_is_true(QPDF& q) {
  bool irregular = false;
  text::document_pages(q, &irregular);
  if (irregular) return false;
  try {
    QPDFObjectHandle top = q.getRoot().getKey("/Pages");
    auto is_node = [](QPDFObjectHandle o) {
      return o.getKey("/Kids").isArray() && !o.getKey("/Type").isNameAndEquals("/Page");
    };
    if (!top.isDictionary() || !is_node(top)) return false;
    // The walk above found no loop and no repeat, so this one ends.
    struct Frame {
      QPDFObjectHandle node;
      int next = 0;
      int kids = 0;
      long long pages = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({top, 0, top.getKey("/Kids").getArrayNItems(), 0});
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next < f.kids) {
        QPDFObjectHandle kid = f.node.getKey("/Kids").getArrayItem(f.next++);
        if (is_node(kid)) {
          int kids = kid.getKey("/Kids").getArrayNItems();
          stack.push_back({kid, 0, kids, 0});
          continue;
        }
        // A page with kids is a node to some readers.
        if (kid.hasKey("/Kids")) return false;
        ++f.pages;
        continue;
      }
      QPDFObjectHandle count = f.node.getKey("/Count");
      long long pages = f.pages;
      if (!count.isInteger() || count.getIntValue() != pages) return false;
      stack.pop_back();
      if (!stack.empty()) stack.back().pages += pages;
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

namespace {
// The media box a page has or inherits, or null.
QPDFObjectHandle inherited_box(QPDFObjectHandle page) {
  std::set<QPDFObjGen> seen;
  for (int up = 0; up < 64 && page.isDictionary(); ++up, page = page.getKey("/Parent")) {
    if (page.hasKey("/MediaBox")) return page.getKey("/MediaBox");
    if (page.isIndirect() && !seen.insert(page.getObjGen()).second) break;
  }
  return QPDFObjectHandle::newNull();
}

// The pages with what they inherit from the tree made their own, ready to
// hang from a new node.
std::vector<QPDFObjectHandle> pages_with_inherited(QPDF& q, const std::vector<PdfPage>& pages) {
  std::vector<QPDFObjectHandle> objects;
  for (const PdfPage& page : pages) {
    QPDFObjectHandle p = page.object;
    QPDFObjectHandle node = p.getKey("/Parent");
    std::set<QPDFObjGen> seen;
    for (int up = 0; up < 32 && node.isDictionary() && node.isIndirect() && seen.insert(node.getObjGen()).second;
         ++up, node = node.getKey("/Parent")) {
      for (const char* key : {"/MediaBox", "/CropBox", "/Resources", "/Rotate"})
        if (!p.hasKey(key) && node.hasKey(key)) p.replaceKey(key, node.getKey(key));
    }
    // A page that lists kids is a node to some readers, and its kids lead
    // back into the tree the copy leaves behind.
    if (p.hasKey("/Kids")) p.removeKey("/Kids");
    if (!p.isIndirect()) p = q.makeIndirectObject(p);
    objects.push_back(p);
  }
  return objects;
}

// One /Pages node over these pages, each page hung under it.
QPDFObjectHandle hang_pages_under_new_node(QPDF& q, const std::vector<QPDFObjectHandle>& pages) {
  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  for (const auto& p : pages) kids.appendItem(p);
  QPDFObjectHandle node = QPDFObjectHandle::newDictionary();
  node.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
  node.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
  node.replaceKey("/Kids", kids);
  node = q.makeIndirectObject(node);
  for (auto p : pages)
    if (p.isDictionary()) p.replaceKey("/Parent", node);
  return node;
}
}  // namespace

bool settle_page_tree(PdfDocument& doc) {
  try {
    QPDF& q = doc.qpdf();
    if (page_tree_is_true(q)) return false;
    auto pages = list_pdf_pages(doc);
    QPDFObjectHandle root = q.getRoot();
    if (pages.empty() || !root.isDictionary()) return false;
    root.replaceKey("/Pages", hang_pages_under_new_node(q, pages_with_inherited(q, pages)));
    doc.mark_tree_settled();
    return true;
  } catch (const std::exception&) {
    // A tree the library can't change is left as it was read.
    return false;
  }
}

bool written_whole(QPDF& q) {
  try {
    QPDFObjectHandle trailer = q.getTrailer();
    QPDFObjectHandle root = trailer.getKey("/Root");
    if (!trailer.getKey("/Size").isInteger() || !root.isIndirect() || !root.getKey("/Type").isNameAndEquals("/Catalog"))
      return false;
    for (QPDFObjectHandle& page : text::document_pages(q))
      if (!page.isIndirect() || !page.getKey("/Type").isNameAndEquals("/Page") || !inherited_box(page).isArray())
        return false;
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void open_as_written(QPDF& q, const fs::path& path, const std::string& name, const std::string& password) {
  // A file that needs the library's recovery to open is no whole file.
  q.setAttemptRecovery(false);
  text::open_pdf_file(q, path, name.c_str(), password.empty() ? nullptr : password.c_str());
}

core::Result<std::size_t> written_page_count(const fs::path& path, const std::string& password) {
  const std::string name = core::lossy_path_text(path);
  PdfDocument doc;
  try {
    open_as_written(doc.qpdf(), path, name, password);
  } catch (const std::exception& e) {
    return core::fail(core::AppError::pdf("No se pudo abrir " + name + ": " + unreadable_pdf_reason(e, name)));
  }
  const auto broken = [] { return core::fail(core::AppError::pdf("El resultado no tiene un árbol de páginas válido")); };
  if (!page_tree_is_true(doc.qpdf()) || !written_whole(doc.qpdf())) return broken();
  std::size_t pages = list_pdf_pages(doc).size();
  try {
    if (doc.qpdf().getAllPages().size() != pages) return broken();
  } catch (const std::exception&) {
    return broken();
  }
  return pages;
}

core::Result<void> write_pages_copy(PdfDocument& doc, const std::vector<PdfPage>& pages, const fs::path& path) {
  try {
    QPDF& q = doc.qpdf();
    auto objects = pages_with_inherited(q, pages);
    // The document's own catalogue keeps its outlines, forms, labels and the
    // rest; only a file without one gets a new catalogue.
    QPDFObjectHandle root = q.getTrailer().getKey("/Root");
    if (root.isDictionary()) root.replaceKey("/Pages", hang_pages_under_new_node(q, objects));
    else build_page_tree(doc, objects);
  } catch (const std::exception& e) {
    return core::fail(core::AppError::pdf(unreadable_pdf_reason(e, core::lossy_path_text(path))));
  }
  return write_pdf_file(doc.qpdf(), path, {});
}

PdfDocument new_pdf_document() {
  PdfDocument doc;
  doc.qpdf().emptyPDF();
  doc.mark_new();
  return doc;
}

void build_page_tree(PdfDocument& doc, const std::vector<QPDFObjectHandle>& pages) {
  QPDF& q = doc.qpdf();
  QPDFObjectHandle catalog = QPDFObjectHandle::newDictionary();
  catalog.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
  catalog.replaceKey("/Pages", hang_pages_under_new_node(q, pages));
  catalog = q.makeIndirectObject(catalog);
  q.getTrailer().replaceKey("/Root", catalog);
}

namespace {
// What every reader needs to open a file, given to a document read from a
// damaged one: an indirect catalogue of /Type /Catalog, a trailer /Size (the
// writer gives it its true value only where the key is), and pages of /Type
// /Page with a media box of their own or inherited (Letter, as readers take
// it, where there is none).
void make_whole(QPDF& q) {
  QPDFObjectHandle trailer = q.getTrailer();
  if (!trailer.hasKey("/Size")) trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
  QPDFObjectHandle root = trailer.getKey("/Root");
  if (!root.isDictionary()) return;
  if (!root.isIndirect()) {
    root = q.makeIndirectObject(root);
    trailer.replaceKey("/Root", root);
  }
  if (!root.getKey("/Type").isNameAndEquals("/Catalog")) root.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
  for (QPDFObjectHandle& page : text::document_pages(q)) {
    if (!page.getKey("/Type").isNameAndEquals("/Page")) page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    if (!inherited_box(page).isArray()) page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 612 792]"));
  }
}
}  // namespace

core::Result<void> write_pdf_to(QPDF& q, const fs::path& name, std::FILE* file, const PdfWriteOptions& options) {
  auto write = [&](qpdf_stream_decode_level_e level) {
    QPDFWriter writer(q, name.c_str(), file, /*close_file=*/false);
    if (options.force_version_15) writer.forcePDFVersion("1.5");
    writer.setDecodeLevel(level);
    // Compressing a stream decodes it first.
    if (level == qpdf_dl_none) writer.setCompressStreams(false);
    writer.write();
  };
  try {
    make_whole(q);
    try {
      write(qpdf_dl_generalized);
    } catch (const std::exception& e) {
      // A stream that no longer decodes is written as it is, and so is
      // every other, rather than failing the whole file.
      log::info(kPdfLogTarget, "writing again with streams as they are", {{"detail", library_error_text(e)}});
      if (std::fflush(file) != 0 || ::ftruncate(::fileno(file), 0) != 0) throw;
      std::rewind(file);
      write(qpdf_dl_none);
    }
  } catch (const std::exception& e) {
    std::fclose(file);
    return core::fail(core::AppError::pdf(std::string(options.error_prefix) + unreadable_pdf_reason(e, name.native())));
  }
  // The writer's last buffer reaches the disk here: a full disk shows at the
  // flush or the close, which the writer itself would not report.
  int err = 0;
  if (std::fflush(file) != 0) err = errno;
  if (std::fclose(file) != 0 && err == 0) err = errno;
  if (err != 0) return core::fail(core::AppError::pdf(std::string(options.error_prefix) + core::errno_text(err)));
  return {};
}

core::Result<void> write_pdf_file(QPDF& q, const fs::path& path, const PdfWriteOptions& options) {
  if (auto ok = core::ensure_parent_dir(path); !ok) return ok;
  auto made = core::scratch_file();
  if (!made) return core::fail(core::AppError::pdf(std::string(options.error_prefix) + made.error().text()));
  fs::path temp = *made;
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) {
    int err = errno;
    core::discard_temp(temp);
    return core::fail(core::AppError::pdf(std::string(options.error_prefix) + core::errno_text(err)));
  }
  if (auto written = write_pdf_to(q, temp, file, options); !written) {
    core::discard_temp(temp);
    return written;
  }
  if (auto moved = core::replace_file(temp, path); !moved)
    return core::fail(core::AppError::pdf(std::string(options.error_prefix) + moved.error().text()));
  return {};
}

core::Result<void> save_pdf_document(PdfDocument& doc, const fs::path& path, std::string_view error_prefix) {
  return write_pdf_file(doc.qpdf(), path, {.force_version_15 = doc.is_new(), .error_prefix = error_prefix});
}

core::AppError naming_output(core::AppError error, const fs::path& staged, const fs::path& output) {
  const std::string from = core::lossy_path_text(staged);
  const std::string to = core::lossy_path_text(output);
  std::string text = error.text();
  bool changed = false;
  for (std::size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
    changed = true;
  }
  return changed ? std::move(error).with_text(std::move(text)) : error;
}

}  // namespace lumanto::pdf
