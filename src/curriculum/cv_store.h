#pragma once
// The résumé files in the "cv" folder of the roaming data folder: one JSON
// file per document, written whole into place under a lock of its own.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "curriculum/cv_document.h"

namespace lumanto::curriculum {

// The store keeps nothing but one lock per file name, so that two saves of
// one résumé never meet.
class CvStore {
 public:
  std::shared_ptr<std::mutex> lock_for(const std::string& stem);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> locks_;
};

core::Result<std::filesystem::path> cv_documents_dir();
// Validation "ID de CV inválido" when the id keeps no character; the folder
// is then not resolved.
core::Result<std::filesystem::path> cv_document_path(std::string_view id);

// Completes the id, the times and the title, writes the file and answers the
// document as written.
core::Result<CvDocument> write_cv_document(CvStore& store, CvDocument doc);

struct CreateCvDocumentRequest {
  std::string title;
  std::string template_slug;
  std::string language;
  core::SortedJson content;
};
core::Result<CreateCvDocumentRequest> parse_create_cv_document_request(const Json& value);
// The document of a save request.
core::Result<CvDocument> parse_save_cv_document_request(Json& value);

core::Result<CvDocument> create_cv_document(CvStore& store, CreateCvDocumentRequest request);
// Newest updatedAt first; files that can't be read as a document are left out.
core::Result<std::vector<CvDocument>> list_cv_documents();
core::Result<void> delete_cv_document(CvStore& store, std::string_view id);
core::Result<CvDocument> get_cv_document(std::string_view id);

}  // namespace lumanto::curriculum
