#include "curriculum/cv_store.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "core/atomic_file.h"
#include "core/folders.h"
#include "core/path_rules.h"
#include "core/record_reader.h"
#include "core/stored_file.h"
#include "core/text.h"
#include "core/uuid.h"

namespace lumanto::curriculum {

namespace fs = std::filesystem;
using core::AppError;
using core::fail;
using core::Result;

std::shared_ptr<std::mutex> CvStore::lock_for(const std::string& stem) {
  std::lock_guard guard(mutex_);
  auto& lock = locks_[stem];
  if (!lock) lock = std::make_shared<std::mutex>();
  return lock;
}

Result<fs::path> cv_documents_dir() {
  auto root = core::roaming_data_dir();
  if (!root) return fail(root.error());
  fs::path dir = *root / "cv";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(AppError::msg("No se pudo crear carpeta CV: " + ec.message()));
  return dir;
}

Result<fs::path> cv_document_path(std::string_view id) {
  std::string stem = cv_file_stem(id);
  // An id names its own file only: one that loses characters on the way to
  // its file name ("../../V", " V", "V.") would reach another résumé.
  if (stem.empty() || stem != id) return fail(AppError::validation("ID de CV inválido"));
  auto dir = cv_documents_dir();
  if (!dir) return fail(dir.error());
  return *dir / (stem + ".json");
}

namespace {
bool blank(std::string_view text) { return core::trim(text).empty(); }
}  // namespace

Result<CvDocument> write_cv_document(CvStore& store, CvDocument doc) {
  if (blank(doc.id)) doc.id = core::uuid_v4();
  std::string now = cv_time_now();
  if (blank(doc.created_at)) doc.created_at = now;
  doc.updated_at = now;
  if (blank(doc.title)) doc.title = derived_cv_title(doc.content);
  auto path = cv_document_path(doc.id);
  if (!path) return fail(path.error());
  auto text = cv_document_file_text(doc);
  if (!text) return fail(AppError::msg("No se pudo serializar CV: " + text.error().text()));
  auto lock = store.lock_for(cv_file_stem(doc.id));
  std::lock_guard guard(*lock);
  if (auto written = core::write_file_atomic(*path, *text); !written)
    return fail(AppError::msg("No se pudo guardar CV: " + written.error().text()));
  return doc;
}

Result<CreateCvDocumentRequest> parse_create_cv_document_request(const Json& value) {
  static constexpr std::array<core::RecordField, 4> kFields = {{
      {"title"}, {"template_slug"}, {"language", true, false}, {"content", false},
  }};
  auto fields = core::read_record_fields(value, "CreateCvDocumentRequest", kFields);
  if (!fields) return fail(fields.error());
  CreateCvDocumentRequest request;
  request.title = (*fields)[0]->get<std::string>();
  request.template_slug = (*fields)[1]->get<std::string>();
  if ((*fields)[2]) request.language = (*fields)[2]->get<std::string>();
  auto content = core::sorted_json(*(*fields)[3], 2);
  if (!content) return fail(content.error());
  request.content = std::move(*content);
  return request;
}

Result<CvDocument> parse_save_cv_document_request(Json& value) {
  static constexpr std::array<core::RecordField, 1> kFields = {{{"document", false}}};
  auto fields = core::read_record_fields(value, "SaveCvDocumentRequest", kFields);
  if (!fields) return fail(fields.error());
  return read_cv_document_value(const_cast<Json&>(*(*fields)[0]));
}

Result<CvDocument> create_cv_document(CvStore& store, CreateCvDocumentRequest request) {
  CvDocument doc;
  doc.created_at = cv_time_now();
  doc.updated_at = doc.created_at;
  doc.id = core::uuid_v4();
  doc.title = std::move(request.title);
  doc.template_slug = std::move(request.template_slug);
  doc.language = request.language.empty() ? "es" : std::move(request.language);
  doc.content = std::move(request.content);
  return write_cv_document(store, std::move(doc));
}

namespace {
// A résumé with its photo is a few hundred kB.
constexpr std::uint64_t kMaxStoredFileBytes = std::uint64_t{8} << 20;

// A stored résumé file: a link, a FIFO or anything but a regular file is no
// résumé, and one far larger than any résumé is passed over unread, so that
// neither can keep a call (or the hub) from answering.
std::expected<std::string, core::StoredFileError> read_stored_cv_file(const fs::path& path) {
  return core::read_stored_file(path, kMaxStoredFileBytes);
}

// Parsing is most of a listing's time; a few threads share the files.
constexpr std::size_t kListThreads = 4;
constexpr std::size_t kFilesPerThread = 16;
// The document in one file; nothing when it can't be read as one.
std::optional<CvDocument> read_listed_document(const fs::path& path) {
  auto text = read_stored_cv_file(path);
  if (!text || !core::is_valid_utf8(*text)) return std::nullopt;
  auto doc = read_cv_document_text(*text);
  if (!doc) return std::nullopt;
  // A document whose id names another file is not this file's résumé: listed,
  // it would be opened, saved and deleted as that other one.
  if (cv_file_stem(doc->id) != doc->id || doc->id + ".json" != path.filename().native()) return std::nullopt;
  return std::move(*doc);
}

// Reads every file into its own slot, so the folder's order stays as listed.
std::vector<std::optional<CvDocument>> read_listed_documents(const std::vector<fs::path>& paths) {
  std::vector<std::optional<CvDocument>> slots(paths.size());
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto work = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) slots[i] = read_listed_document(paths[i]);
    } catch (...) {
      std::lock_guard guard(failure_mutex);
      if (!failure) failure = std::current_exception();
      next = paths.size();
    }
  };
  const std::size_t helpers = std::min(kListThreads, paths.size() / kFilesPerThread + 1) - 1;
  std::vector<std::jthread> threads;
  threads.reserve(helpers);
  try {
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // No thread to spare: the calling thread reads what is left.
  }
  work();
  threads.clear();
  if (failure) std::rethrow_exception(failure);
  return slots;
}
}  // namespace

Result<std::vector<CvDocument>> list_cv_documents() {
  auto dir = cv_documents_dir();
  if (!dir) return fail(dir.error());
  std::vector<fs::path> paths;
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (core::extension_of(path.filename().native()) != "json") continue;
    paths.push_back(path);
  }
  // A folder that can't be listed is no empty list: the hub would show none.
  if (ec) return fail(AppError::msg("No se pudo leer carpeta CV: " + ec.message()));
  std::vector<CvDocument> docs;
  docs.reserve(paths.size());
  for (auto& doc : read_listed_documents(paths))
    if (doc) docs.push_back(std::move(*doc));
  std::stable_sort(docs.begin(), docs.end(),
                   [](const CvDocument& a, const CvDocument& b) { return a.updated_at > b.updated_at; });
  return docs;
}

Result<void> delete_cv_document(CvStore& store, std::string_view id) {
  auto path = cv_document_path(id);
  if (!path) return fail(path.error());
  auto lock = store.lock_for(cv_file_stem(id));
  std::lock_guard guard(*lock);
  std::error_code ec;
  auto status = fs::symlink_status(*path, ec);
  if (ec || status.type() == fs::file_type::not_found) return {};
  fs::remove(*path, ec);
  if (ec) return fail(AppError::msg("No se pudo eliminar CV: " + ec.message()));
  return {};
}

Result<CvDocument> get_cv_document(std::string_view id) {
  auto path = cv_document_path(id);
  if (!path) return fail(path.error());
  auto text = read_stored_cv_file(*path);
  if (!text || !core::is_valid_utf8(*text)) return fail(AppError::validation("CV no encontrado: " + std::string(id)));
  auto doc = read_cv_document_text(*text);
  if (!doc) return fail(AppError::msg("CV corrupto: " + doc.error().text()));
  return doc;
}

}  // namespace lumanto::curriculum
