// The media download commands: start, probe, list and cancel, the download
// folder, and the media cookies.
#include "app/connectivity.h"
#include "commands/command_table.h"
#include "commands/download_start.h"
#include "core/text.h"
#include "core/tool_jobs.h"
#include "downloads/downloads.h"

namespace lumanto::commands {

namespace {
using core::Result;
namespace dl = downloads;

// Registers the bridge commands for media downloads and their cookies, and defines the start
// functions that other commands can call. The handlers are thin adapters: they take the checked
// arguments, call the downloads module, and turn its result into JSON or its error code into text.
// Those that need the download state capture the same shared pointer. Both ways of starting a
// download go through start_download, which refreshes the connection picture before it creates the
// job.
Result<Json> download_error(const dl::DownloadErrorCode& code) {
  return core::fail(core::AppError::msg(dl::download_error_code_text(code)));
}

// Runs as the reader of the "request" argument while the arguments are being checked, so a
// malformed request is refused before the handler starts. The reader's plain error is wrapped
// because record_arg expects a core::Result.
Result<dl::StartMediaDownloadRequest> parse_start_request(const Json& v) {
  auto read = dl::read_start_request(v);
  if (!read) return core::fail(core::AppError::msg(read.error()));
  return std::move(*read);
}

// The argument spec only guarantees a string, so the UUID form is checked here. A malformed id is
// therefore an error, unlike a well-formed id that matches no job.
Result<std::string> job_id_arg(const Args& args) {
  auto id = dl::parse_uuid_text(args.str("id"));
  if (!id) return core::fail(core::AppError::msg(id.error()));
  return *id;
}
}  // namespace

// Waits on the network during the recheck, so a caller must itself run on a pool where waiting is
// allowed, as start_media_download does with Pool::Network.
Result<dl::DownloadJob> start_download(const std::shared_ptr<dl::DownloadsState>& state,
                                       app::Connectivity& connectivity, Context& ctx,
                                       const dl::StartMediaDownloadRequest& request) {
  // The fresh picture is what the download's offline test reads.
  connectivity.recheck(&ctx.host);
  // The snapshot has to be taken after the recheck; one taken earlier would hand the job the old
  // connection state.
  auto job = dl::create_download_job(state, ctx.host, ctx.runtime, request, app::network_view(connectivity.snapshot()));
  if (!job) return core::fail(core::AppError::msg(dl::download_error_code_text(job.error())));
  return std::move(*job);
}

Result<Json> start_tool_download(const std::shared_ptr<dl::DownloadsState>& state, app::Connectivity& connectivity,
                                 Context& ctx, const std::string& slug, const std::string& url) {
  // The request is filled by position, so this list must follow the field order of
  // StartMediaDownloadRequest. The slug is passed on as it is: testing it with is_download_slug is
  // left to the caller.
  auto job = start_download(state, connectivity, ctx, {slug, url, std::nullopt, std::nullopt});
  if (!job) return core::fail(job.error());
  return core::job_id_response(job->id);
}

// The handlers outlive this call inside the table, so they hold the shared pointers by value
// rather than by reference.
void register_downloads_commands(CommandTable& table, std::shared_ptr<downloads::DownloadsState> state,
                                 std::shared_ptr<app::Connectivity> connectivity) {
  // The connection is checked again first: that waits on the network.
  table.add({"start_media_download",
             {record_arg("request", parse_start_request)},
             [state, connectivity](Context& ctx, const Args& args) -> Result<Json> {
               // The record type must be exactly what parse_start_request yields, since any_cast
               // throws on any other type.
               auto job =
                   start_download(state, *connectivity, ctx, args.record<dl::StartMediaDownloadRequest>("request"));
               if (!job) return core::fail(job.error());
               return dl::to_json(*job);
             },
             Pool::Network});

  // yt-dlp runs of up to two minutes each: never on a worker.
  table.add({"probe_media_url",
             {{"url", ArgType::String}},
             [state](Context&, const Args& args) -> Result<Json> {
               auto probed = dl::probe_media_with_ytdlp(*state, args.str("url"));
               if (!probed) return download_error(probed.error());
               return dl::to_json(*probed);
             },
             Pool::Blocking});

  table.add({"list_download_jobs", {}, [state](Context&, const Args&) -> Result<Json> {
               return dl::to_json(dl::query_download_jobs(*state));
             }});

  table.add({"get_download_job", {{"id", ArgType::String}}, [state](Context&, const Args& args) -> Result<Json> {
               auto id = job_id_arg(args);
               if (!id) return core::fail(id.error());
               // An id that matches no job answers null with success, so the caller has to test
               // the reply for null.
               auto job = dl::download_job_snapshot(*state, *id);
               return job ? dl::to_json(*job) : Json(nullptr);
             }});

  table.add({"list_active_downloads", {}, [state](Context&, const Args&) -> Result<Json> {
               return dl::to_json(dl::active_download_jobs(*state));
             }});

  table.add({"cancel_download_job", {{"id", ArgType::String}}, [state](Context& ctx, const Args& args) -> Result<Json> {
               auto id = job_id_arg(args);
               if (!id) return core::fail(id.error());
               // The null reply only says that the request was made. It does not tell whether the
               // job existed or has already stopped.
               dl::request_download_cancel(*state, ctx.host, *id, dl::CancellationReason::UserRequested);
               return Json(nullptr);
             }});

  // Creates the folder and writes a probe file.
  table.add({"get_download_destination", {},
             [](Context&, const Args&) -> Result<Json> {
               auto dir = dl::resolve_download_dir(std::nullopt);
               if (!dir) return download_error(dir.error());
               // POSIX path bytes need not be UTF-8 but JSON text must be, so for an unusual
               // folder name the reply may differ from the real path.
               return Json(core::to_utf8_lossy(dir->string()));
             },
             Pool::Blocking});

  table.add({"get_media_cookies_status", {},
             [](Context&, const Args&) -> Result<Json> { return dl::to_json(dl::media_cookies_status()); }});

  table.add({"pick_media_cookies_file", {},
             [state](Context& ctx, const Args&) -> Result<Json> {
               core::DialogRequest request;
               request.mode = core::DialogRequest::Mode::OpenFile;
               request.title = "Elegir cookies.txt (Netscape)";
               request.filter = core::DialogFilter{"Cookies", {"txt"}};
               auto chosen = ctx.host.show_file_dialog(request);
               // An empty list means nothing was picked. Returning here leaves the stored cookies
               // as they were.
               if (chosen.empty()) return core::fail(core::AppError::msg("cancelled"));
               auto status = dl::store_media_cookies_file(*state, chosen.front());
               if (!status) return download_error(status.error());
               return dl::to_json(*status);
             },
             Pool::Blocking});

  table.add({"capture_firefox_media_cookies", {},
             [state](Context&, const Args&) -> Result<Json> {
               auto status = dl::capture_firefox_cookies_job(*state);
               if (!status) return download_error(status.error());
               return dl::to_json(*status);
             },
             Pool::Blocking});

  table.add({"clear_media_cookies", {}, [state](Context&, const Args&) -> Result<Json> {
               dl::clear_media_cookies(*state);
               return Json(nullptr);
             }});
}

}  // namespace lumanto::commands
