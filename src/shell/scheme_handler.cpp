/*
 * Answers requests under the app scheme from the table of embedded files: host and method are
 * checked first, then the path is resolved, the file decompressed and, for HTML, the content
 * policy inserted. Each request ends in one reply or one failure. The handler holds the table by
 * reference, so the table must outlive it.
 */
#include "shell/scheme_handler.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "core/log.h"
#include "shell/csp.h"

namespace lumanto::shell {

namespace {
constexpr std::string_view kTarget = "lumanto_desktop_lib::shell::scheme";
}

void register_app_scheme() {
  QWebEngineUrlScheme scheme(kAppScheme);
  // With this syntax a URL has a host but no port, which gives requestStarted a host to compare.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

AppSchemeHandler::AppSchemeHandler(const AssetTable& table, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent),
      table_(table),
      policy_(policy_with_script_hash(table.script_hash)) {}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != "localhost") {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const std::string path = url.path(QUrl::FullyDecoded).toStdString();
  const EmbeddedAsset* asset = resolve_asset(table_, path);
  if (asset == nullptr) {
    log::warn(kTarget, "no entry document to answer with", {{"path", path}});
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto bytes = decompress(*asset);
  if (!bytes) {
    log::error(kTarget, "embedded asset is damaged", {{"path", std::string(asset->path)}});
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  if (is_html(asset->path)) *bytes = insert_policy_meta(*bytes, policy_);
  // The job owns the buffer, so the body stays readable after this method returns and is freed
  // with the job. setData copies the bytes, so the local ones may go.
  auto* body = new QBuffer(job);
  body->setData(bytes->data(), static_cast<qsizetype>(bytes->size()));
  body->open(QIODevice::ReadOnly);
  job->reply(QByteArray(content_type_for(asset->path).data(),
                        static_cast<qsizetype>(content_type_for(asset->path).size())),
             body);
}

}  // namespace lumanto::shell
