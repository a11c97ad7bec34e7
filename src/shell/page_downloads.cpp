/*
 * Takes a download offered by the page from request to saved file. The address is checked first,
 * then a scratch folder is prepared and the user is asked for a target; a failure or refusal at
 * any of these steps cancels the download. Once accepted, the data goes to a uniquely named
 * scratch file, and the finished handler copies it to the target and removes the scratch file.
 */
#include "shell/page_downloads.h"

#include <QFile>
#include <QWebEngineDownloadRequest>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/atomic_file.h"
#include "core/folders.h"
#include "core/host.h"
#include "core/log.h"
#include "core/path_rules.h"
#include "core/text.h"
#include "core/uuid.h"
#include "shell/qt_host.h"
#include "shell/url_rules.h"

namespace lumanto::shell {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "lumanto_desktop_lib::shell::downloads";

// The dialog's answer with the offered file's extension, as the save dialog
// would have added it.
fs::path with_extension(std::string chosen, const std::optional<std::string>& ext) {
  // The case of an extension is ignored: with "png" offered, "qr" becomes "qr.png" and "qr.PNG"
  // stays as it is.
  if (ext && !ext->empty()) {
    auto got = core::extension_of(chosen);
    if (!got || !core::iequals_ascii(*got, *ext)) chosen += "." + *ext;
  }
  return fs::path(chosen);
}

}  // namespace

void save_page_download(QWebEngineDownloadRequest* download, QtHost& host) {
  // A data: address holds the whole file, so it is cut to 80 characters; both the check and the
  // log see just this beginning.
  const std::string url = download->url().toString(QUrl::FullyEncoded).left(80).toStdString();
  if (!page_download_allowed(url)) {
    log::info(kTarget, "download refused", {{"url", url}});
    download->cancel();
    return;
  }
  auto scratch = core::app_temp_dir();
  std::error_code ec;
  // The comma runs the folder creation first and then tests its error code; a folder that already
  // exists is no error.
  if (!scratch || (fs::create_directories(*scratch, ec), ec)) {
    log::warn(kTarget, "no scratch folder for a download");
    download->cancel();
    return;
  }
  const std::string name = download->suggestedFileName().toStdString();
  const auto ext = core::extension_of(name).transform([](const std::string& e) { return core::ascii_lower(e); });
  core::DialogRequest request;
  request.mode = core::DialogRequest::Mode::Save;
  request.title = "Guardar archivo";
  request.default_name = name;
  if (ext && !ext->empty()) {
    request.filter = core::DialogFilter{core::ascii_upper(*ext) + " (*." + *ext + ")", {*ext}};
    // The dialog adds this suffix itself, so its overwrite question is about the final name.
    request.default_suffix = *ext;
  }
  const auto chosen = host.show_file_dialog_on_gui(request);
  if (chosen.empty()) {
    download->cancel();
    return;
  }
  const fs::path target = with_extension(chosen.front(), ext);
  // Written in the scratch folder under a name of its own, then copied into
  // place: a failed download leaves the chosen file as it was.
  const fs::path part = *scratch / (core::uuid_v4() + ".download");
  // The folder and name must be set before accept(), since Qt ignores changes to them afterwards.
  download->setDownloadDirectory(QFile::decodeName(QByteArray::fromStdString(scratch->string())));
  download->setDownloadFileName(QFile::decodeName(QByteArray::fromStdString(part.filename().string())));
  // The download is also the context object, so the connection ends with it. Paths are captured by
  // value because this function returns long before the data has arrived.
  QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, download, [download, part, target] {
    if (!download->isFinished()) return;
    if (download->state() == QWebEngineDownloadRequest::DownloadCompleted) {
      if (auto placed = core::copy_file_into_place(part, target); !placed)
        log::warn(kTarget, "download not saved", {{"path", target.string()}, {"error", placed.error().display()}});
      else
        log::info(kTarget, "download saved", {{"path", target.string()}});
    } else {
      log::warn(kTarget, "download failed", {{"reason", download->interruptReasonString().toStdString()}});
    }
    std::error_code ignored;
    // Runs after success and failure alike; the error is ignored because a failed download may
    // have left no file.
    fs::remove(part, ignored);
  });
  download->accept();
}

}  // namespace lumanto::shell
