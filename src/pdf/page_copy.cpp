/*
 * Copies chosen pages into a new PDF together with the objects they refer to, but without the rest
 * of the source's page tree. A PageCopier walks each page and maps source ids to target objects,
 * which keeps shared objects shared and ends cycles. A reference to another output page becomes a
 * placeholder that copy_page fills when it gets there; a reference to a page left out becomes
 * null. copy_pages_with runs this for a list of page numbers and builds the page tree last;
 * write_single_pages repeats it for one file per page.
 */
#include "pdf/page_copy.h"

#include <qpdf/Buffer.hh>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <optional>
#include <system_error>

#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "core/temp_journal.h"

namespace lumanto::pdf {

namespace {
// Attributes a page may take from its ancestors. copy_page writes them into the page itself, since
// its link to those ancestors is cut.
constexpr const char* kInherited[] = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};

// Catches the tree's inner nodes, which the set of source page ids doesn't hold.
bool is_page_tree_object(QPDFObjectHandle obj) {
  if (!obj.isDictionary()) return false;
  QPDFObjectHandle type = obj.getKey("/Type");
  return type.isNameAndEquals("/Page") || type.isNameAndEquals("/Pages");
}
}  // namespace

// The nearest value wins: a page without /Rotate under a node with /Rotate 90 gets 90. The level
// limit ends the climb when /Parent links form a loop; null means that no value was found.
QPDFObjectHandle inherited_attribute(QPDFObjectHandle page, const std::string& key) {
  if (!page.isDictionary()) return QPDFObjectHandle::newNull();
  if (page.hasKey(key)) return page.getKey(key);
  QPDFObjectHandle node = page;
  for (int level = 0; level < kMaxInheritLevels; ++level) {
    if (!node.isDictionary()) break;
    QPDFObjectHandle parent = node.getKey("/Parent");
    if (!parent.isIndirect() || !parent.isDictionary()) break;
    if (parent.hasKey(key)) return parent.getKey(key);
    node = parent;
  }
  return QPDFObjectHandle::newNull();
}

PageCopier::PageCopier(PdfDocument& target, PdfDocument&, const std::vector<PdfPage>& source_pages,
                       const std::set<QPDFObjGen>& output_pages)
    : PageCopier(target, page_ids(source_pages), output_pages) {}

PageCopier::PageCopier(PdfDocument& target, std::shared_ptr<const std::set<QPDFObjGen>> source_pages,
                       const std::set<QPDFObjGen>& output_pages)
    : target_(target.qpdf()), source_pages_(std::move(source_pages)), output_pages_(output_pages) {}

// Pages that are direct objects have no id to look up and are left out. The set is shared so that
// write_single_pages builds it once for all its files.
std::shared_ptr<const std::set<QPDFObjGen>> PageCopier::page_ids(const std::vector<PdfPage>& pages) {
  auto ids = std::make_shared<std::set<QPDFObjGen>>();
  for (const auto& p : pages)
    if (p.object.isIndirect()) ids->insert(p.object.getObjGen());
  return ids;
}

// One placeholder per source page, whoever asks first. If page 1 links to page 3, the link
// reserves the slot and copy_page later fills that same slot.
QPDFObjectHandle PageCopier::page_target(const QPDFObjGen& og) {
  auto it = page_targets_.find(og);
  if (it != page_targets_.end()) return it->second;
  QPDFObjectHandle placeholder = QPDFObjectHandle::newReserved(&target_);
  page_targets_.emplace(og, placeholder);
  return placeholder;
}

core::Result<QPDFObjectHandle> PageCopier::copy_page(QPDFObjectHandle page) {
  if (!page.isDictionary())
    return core::fail(core::AppError::pdf(std::string("página inválida: se esperaba un diccionario y hay un objeto de tipo ") +
                                          page.getTypeName()));
  // Changes go into a shallow copy, so the source page keeps its own keys.
  QPDFObjectHandle clone = page.shallowCopy();
  for (const char* key : kInherited) {
    if (clone.hasKey(key)) continue;
    QPDFObjectHandle value = inherited_attribute(page, key);
    if (!value.isNull()) clone.replaceKey(key, value);
  }
  clone.removeKey("/Parent");
  // Article beads chain through every page of the source's threads.
  clone.removeKey("/B");

  bool indirect = page.isIndirect();
  QPDFObjGen og = indirect ? page.getObjGen() : QPDFObjGen();
  bool repeat = indirect && copied_.contains(og);
  // The first copy of a page takes the placeholder that links may already hold; a repeat or a
  // direct page gets a new slot. With pages {2, 2, 5}, a link from 5 to 2 leads to the first copy.
  QPDFObjectHandle slot;
  if (indirect && !repeat && output_pages_.contains(og))
    slot = page_target(og);
  else
    slot = QPDFObjectHandle::newReserved(&target_);

  // A page written a second time gets its own copies of everything, so
  // that its annotations belong to it alone.
  Map fresh;
  Map& map = repeat ? fresh : shared_;
  // While this page is copied, references back to it, such as an annotation's /P, resolve to this
  // slot.
  current_ = og;
  current_target_ = slot;
  QPDFObjectHandle copy_dict = copy(clone, 0, map);
  target_.replaceReserved(slot, copy_dict);
  if (indirect) copied_.insert(og);
  current_ = QPDFObjGen();
  return target_.getObject(slot.getObjGen());
}

// `body` is set when an indirect object's slot is already mapped and its content is wanted;
// without it the lookup would find that slot again and copy nothing. Whatever lies deeper than
// kMaxCopyDepth becomes null, which bounds the recursion.
QPDFObjectHandle PageCopier::copy(QPDFObjectHandle obj, int depth, Map& map, bool body) {
  if (depth > kMaxCopyDepth) return QPDFObjectHandle::newNull();
  if (obj.isIndirect() && !body) {
    QPDFObjGen og = obj.getObjGen();
    // This test comes before the one for output pages, so a repeated page refers to itself and not
    // to its first copy.
    if (og.isIndirect() && og == current_) return current_target_;
    if (output_pages_.contains(og)) return page_target(og);
    if (auto it = map.find(og); it != map.end()) return it->second;
    // Following such a reference would pull other pages into the result, so it is cut here.
    if (source_pages_->contains(og) || is_page_tree_object(obj)) return QPDFObjectHandle::newNull();
    if (obj.isStream()) return copy_stream(obj, depth + 1, map, &og);
    QPDFObjectHandle slot = QPDFObjectHandle::newReserved(&target_);
    // Mapped before its content is copied: when A refers to B and B back to A, the second visit
    // finds A's slot and stops.
    map.emplace(og, slot);
    QPDFObjectHandle value = copy(obj, depth + 1, map, /*body=*/true);
    target_.replaceReserved(slot, value);
    return slot;
  }
  int level = depth;
  if (obj.isArray()) {
    QPDFObjectHandle out = QPDFObjectHandle::newArray();
    int n = obj.getArrayNItems();
    for (int i = 0; i < n; ++i) out.appendItem(copy(obj.getArrayItem(i), level + 1, map));
    return out;
  }
  if (obj.isStream()) return copy_stream(obj, level, map, nullptr);
  if (obj.isDictionary()) {
    QPDFObjectHandle out = QPDFObjectHandle::newDictionary();
    for (auto& [key, value] : obj.ditems()) out.replaceKey(key, copy(value, level + 1, map));
    return out;
  }
  if (obj.isNull() || obj.isReserved()) return QPDFObjectHandle::newNull();
  return obj.shallowCopy();
}

// A null `og` means the stream is copied without being mapped.
QPDFObjectHandle PageCopier::copy_stream(QPDFObjectHandle obj, int depth, Map& map, const QPDFObjGen* og) {
  // Streams are indirect in qpdf from the start, so the copy is made (and
  // mapped) before its dictionary is filled.
  std::shared_ptr<Buffer> data;
  // The bytes are taken still encoded, so the /Filter entries copied below go on describing them.
  // Data that can't be read gives an empty stream instead of failing the page.
  try {
    data = obj.getRawStreamData();
  } catch (const std::exception&) {
    data = std::make_shared<Buffer>();
  }
  QPDFObjectHandle out = QPDFObjectHandle::newStream(&target_, data);
  if (og) map.emplace(*og, out);
  QPDFObjectHandle dict = out.getDict();
  for (auto& [key, value] : obj.getDict().ditems()) {
    // The source's length may not fit the new data, which is empty after a failed read.
    if (key == "/Length") continue;
    dict.replaceKey(key, copy(value, depth + 1, map));
  }
  return out;
}

namespace {
core::Result<PdfDocument> copy_pages_with(const std::vector<PdfPage>& pages,
                                          std::shared_ptr<const std::set<QPDFObjGen>> ids,
                                          const std::vector<std::uint64_t>& numbers) {
  if (pages.empty()) return core::fail(core::AppError::pdf("El PDF no tiene páginas"));
  // Filled before the first page is copied: a link from page 1 to page 3 would become null if 3
  // weren't known as an output page yet.
  std::set<QPDFObjGen> output_pages;
  for (std::uint64_t n : numbers) {
    if (n == 0 || n > pages.size())
      return core::fail(core::AppError::validation("Página " + std::to_string(n) + " no encontrada"));
    const auto& page = pages[n - 1].object;
    if (page.isIndirect()) output_pages.insert(page.getObjGen());
  }
  if (numbers.empty()) return core::fail(core::AppError::pdf("No hay páginas de salida"));
  PdfDocument target = new_pdf_document();
  // qpdf reports damaged objects by throwing; here that becomes an ordinary Pdf error.
  try {
    PageCopier copier(target, std::move(ids), output_pages);
    std::vector<QPDFObjectHandle> copies;
    copies.reserve(numbers.size());
    for (std::uint64_t n : numbers) {
      auto copied = copier.copy_page(pages[n - 1].object);
      if (!copied) return core::fail(copied.error());
      copies.push_back(*copied);
    }
    build_page_tree(target, copies);
  } catch (const std::exception& e) {
    return core::fail(core::AppError::pdf("página inválida: " + unreadable_pdf_reason(e, "page copy")));
  }
  return target;
}
}  // namespace

core::Result<PdfDocument> copy_pages_to_new_document(PdfDocument&, const std::vector<PdfPage>& pages,
                                                     const std::vector<std::uint64_t>& numbers) {
  return copy_pages_with(pages, PageCopier::page_ids(pages), numbers);
}

namespace {
core::AppError io_error(int err) { return core::AppError::io(std::error_code(err, std::generic_category())); }

core::Result<void> write_temp(const core::TempBatch& batch, std::size_t index, PdfDocument& doc) {
  auto fd = batch.open(index);
  if (!fd) return core::fail(fd.error());
  std::FILE* file = ::fdopen(*fd, "wb");
  if (file == nullptr) {
    // Saved before close, which may change errno.
    int err = errno;
    ::close(*fd);
    return core::fail(io_error(err));
  }
  return write_pdf_to(doc.qpdf(), batch.temps()[index], file, {.force_version_15 = true});
}

}  // namespace

// `names` runs parallel to `pages`, so page i goes to names[i].
core::Result<void> write_single_pages(const std::vector<PdfPage>& pages, const core::OutputFolder& folder,
                                      const std::vector<std::string>& names) {
  if (names.size() != pages.size()) return core::fail(core::AppError::pdf("No hay páginas de salida"));
  // The pages are written into a scratch folder of ours, whose journal
  // entries are synced while the first pages are copied; no temp is made
  // before they are there.
  std::optional<std::filesystem::path> scratch;
  auto reserved = std::async(std::launch::async, [&names, &scratch]() -> core::Result<core::TempBatch> {
    auto made = core::create_scratch_folder();
    if (!made) return core::fail(made.error());
    scratch = *made;
    std::vector<std::filesystem::path> inside;
    for (const auto& name : names) inside.push_back(*made / name);
    return core::TempBatch::reserve(inside);
  });
  // The task writes `scratch` from its own thread, so an early return must wait for it before
  // reading the folder. Once get() has been called the future is no longer valid, and there is
  // nothing to wait for.
  struct Discard {
    std::optional<std::filesystem::path>& folder;
    std::future<core::Result<core::TempBatch>>& pending;
    ~Discard() {
      if (pending.valid()) pending.wait();
      if (folder) core::discard_temp(*folder);
    }
  } discard{scratch, reserved};
  std::optional<core::Result<core::TempBatch>> batch;
  auto ids = PageCopier::page_ids(pages);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Each file has a single output page, so its links to the other pages become null.
    auto single = copy_pages_with(pages, ids, {i + 1});
    if (!single) return core::fail(single.error());
    // A future gives its result only once, so the batch is kept for the later pages.
    if (!batch) batch.emplace(reserved.get());
    if (!*batch) return core::fail(batch->error());
    if (auto ok = write_temp(**batch, i, *single); !ok) return ok;
  }
  // Only an empty page list gets here without a batch, and that counts as success.
  if (!batch) return {};
  // Every page is whole before the first is published.
  const auto& temps = (*batch)->temps();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (auto placed = core::publish_file(temps[i], folder, names[i], core::OnTaken::Replace); !placed)
      return core::fail(placed.error());
  (*batch)->close();
  return {};
}

// The numbers set the order and may repeat: {3, 1, 1} gives three pages, starting with page 3.
core::Result<void> extract_pages_to_pdf(PdfDocument& doc, const std::vector<std::uint64_t>& numbers,
                                        const std::filesystem::path& output) {
  if (auto ok = core::ensure_parent_dir(output); !ok) return ok;
  auto target = copy_pages_to_new_document(doc, list_pdf_pages(doc), numbers);
  if (!target) return core::fail(target.error());
  return save_pdf_document(*target, output);
}

}  // namespace lumanto::pdf
