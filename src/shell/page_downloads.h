#pragma once
// Files the page makes itself and offers through a download link (the QR
// code's PNG): saved where the user chooses in the save dialog.
class QWebEngineDownloadRequest;

namespace lumanto::shell {

class QtHost;

// Runs on the GUI thread, from the profile's download signal. A download of
// anything but the page's own data is refused.
void save_page_download(QWebEngineDownloadRequest* download, QtHost& host);

}  // namespace lumanto::shell
