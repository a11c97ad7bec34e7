// The résumé studio of the bridge: the document store and the three exports.
#include "commands/command_table.h"
#include "curriculum/curriculum.h"

namespace lumanto::commands {

namespace {
using core::Result;

// Takes the list as an rvalue so that each document is moved into its JSON form. The reserve goes
// through the underlying array type because Json has no reserve of its own. With no documents the
// reply is [], not null.
Json documents_json(std::vector<curriculum::CvDocument>&& docs) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(docs.size());
  for (auto& doc : docs) out.push_back(curriculum::cv_document_json(std::move(doc)));
  return out;
}

// The common ending of the get, create and save commands: the store's error passes through
// unchanged, and a document is moved into its JSON form.
Result<Json> document_reply(Result<curriculum::CvDocument> doc) {
  if (!doc) return core::fail(doc.error());
  return curriculum::cv_document_json(std::move(*doc));
}

// The common ending of the three exports: the resulting path becomes a JSON string, or the error
// passes through.
Result<Json> path_reply(Result<std::string> path) {
  if (!path) return core::fail(path.error());
  return Json(std::move(*path));
}
}  // namespace

// The create, save and delete handlers capture the shared store and keep it alive with the table.
// Listing and reading a single document call their functions without it.
void register_curriculum_commands(CommandTable& table, std::shared_ptr<curriculum::CvStore> store) {
  using curriculum::CvDocument;
  table.add({"list_cv_documents", {}, [](Context&, const Args&) -> Result<Json> {
               auto docs = curriculum::list_cv_documents();
               if (!docs) return core::fail(docs.error());
               return documents_json(std::move(*docs));
             }});
  // The id is declared as required, so read_args refuses a call without it before the handler
  // runs.
  table.add({"get_cv_document",
             {{"id", ArgType::String}},
             [](Context&, const Args& args) -> Result<Json> {
               return document_reply(curriculum::get_cv_document(args.str("id")));
             }});
  table.add({"create_cv_document",
             {record_arg("request", curriculum::parse_create_cv_document_request, ArgType::Any)},
             [store](Context&, const Args& args) -> Result<Json> {
               // The record was already parsed by read_args under the key "request", so a
               // malformed request never gets here. The type named here must be the one that the
               // parser in record_arg produces, and the key must match the declared one.
               auto request = args.take_record<curriculum::CreateCvDocumentRequest>("request");
               return document_reply(curriculum::create_cv_document(*store, std::move(request)));
             }});
  table.add({"save_cv_document",
             {record_arg("request", curriculum::parse_save_cv_document_request, ArgType::Any)},
             [store](Context&, const Args& args) -> Result<Json> {
               return document_reply(curriculum::write_cv_document(*store, args.take_record<CvDocument>("request")));
             }});
  table.add({"delete_cv_document",
             {{"id", ArgType::String}},
             [store](Context&, const Args& args) -> Result<Json> {
               // The result of a deletion carries nothing that the reply uses, so only its error
               // is looked at.
               if (auto done = curriculum::delete_cv_document(*store, args.str("id")); !done)
                 return core::fail(done.error());
               // Success without a value is answered as JSON null, which the caller still receives
               // as a successful reply.
               return Json(nullptr);
             }});
  table.add({"export_cv_json",
             {record_arg("request", curriculum::parse_export_cv_json_request, ArgType::Any)},
             [](Context&, const Args& args) -> Result<Json> {
               // The exports only read their parsed record, so they borrow it, whereas create and
               // save take it over to move it onwards.
               return path_reply(curriculum::export_cv_json(args.record<curriculum::ExportCvJsonRequest>("request")));
             },
             Pool::Blocking});
  // A DOCX build or a LibreOffice run holds its thread for long: never a worker.
  table.add({"export_cv_docx",
             {record_arg("request", curriculum::parse_export_cv_docx_request, ArgType::Any)},
             [](Context&, const Args& args) -> Result<Json> {
               return path_reply(curriculum::export_cv_docx(args.record<curriculum::ExportCvDocxRequest>("request")));
             },
             Pool::Blocking});
  table.add({"export_cv_pdf",
             {record_arg("request", curriculum::parse_export_cv_pdf_request, ArgType::Any)},
             [](Context&, const Args& args) -> Result<Json> {
               return path_reply(curriculum::export_cv_pdf(args.record<curriculum::ExportCvPdfRequest>("request")));
             },
             Pool::Blocking});
}

}  // namespace lumanto::commands
