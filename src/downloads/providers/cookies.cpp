// The one stored cookies file of Instagram and Facebook runs: its state, the
// choice of a cookie source by test runs, and the pick, capture and clear.
#include <sys/stat.h>

#include <sstream>

#include "components/components.h"
#include "core/atomic_file.h"
#include "core/folders.h"
#include "core/text.h"
#include "core/uuid.h"
#include "downloads/providers/cookies.h"
#include "downloads/registry.h"

namespace lumanto::downloads {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCookiesFileName = "media-cookies.txt";
// yt-dlp needs an Instagram address to export the browser's cookies; nothing is downloaded from it.
constexpr std::string_view kFirefoxCapturePostUrl = "https://www.instagram.com/p/C1a2b3c4d5e/";

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return fields;
}

// Keeps the header comments and the cookies of Instagram and Facebook: a
// browser export holds every site's sessions, and this file goes to yt-dlp.
std::string keep_media_site_cookies(std::string_view text) {
  std::string out;
  for (auto raw : split_lines(text)) {
    std::string_view line = core::trim(raw);
    if (line.empty()) continue;
    std::string_view domain_line = line;
    constexpr std::string_view kHttpOnly = "#HttpOnly_";
    if (domain_line.starts_with(kHttpOnly)) {
      domain_line.remove_prefix(kHttpOnly.size());
    } else if (line.front() == '#') {
      out.append(raw).push_back('\n');
      continue;
    }
    auto fields = split_tabs(domain_line);
    if (fields.size() < 6) continue;
    std::string_view domain = fields[0];
    while (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    std::string as_url = "https://" + std::string(domain) + "/";
    if (is_instagram_url(as_url) || is_facebook_url(as_url)) out.append(raw).push_back('\n');
  }
  return out;
}

// A file dropped into a private folder for one yt-dlp run.
fs::path private_scratch_file(std::string_view prefix) {
  auto temp = core::app_temp_dir();
  fs::path dir = temp ? *temp : fs::temp_directory_path();
  (void)core::ensure_private_dir(dir);
  return dir / (std::string(prefix) + core::uuid_v4() + ".txt");
}

bool test_cookie_source(DownloadsState& state, const fs::path& ytdlp, std::string_view address,
                        const std::optional<MediaCookieSource>& cookies, const std::function<bool()>& cancelled) {
  if (cancelled && cancelled()) return false;
  CookieCopy copy(cookies);
  auto options = yt_dlp_command(ytdlp);
  for (auto a : {"--no-warnings", "--skip-download", "--dump-single-json"}) options.args.emplace_back(a);
  if (!is_instagram_url(address)) options.args.emplace_back("--no-playlist");
  yt_dlp_common_args(options.args, address, copy.source(), yt_dlp_features(state, ytdlp));
  options.args.emplace_back(address);
  options.capture_limit = 0;
  options.timeout = state.limits.cookie_test;
  options.cancelled = cancelled;
  auto r = core::run_process(options);
  return r && r->success();
}

}  // namespace

Json to_json(const MediaCookiesStatus& s) {
  Json j = Json::object();
  j["has_cookies"] = s.has_cookies;
  j["has_session"] = s.has_session;
  j["path"] = or_null(s.path);
  return j;
}

std::expected<fs::path, std::string> media_cookies_path() {
  auto dir = core::local_data_dir();
  if (!dir) return std::unexpected(dir.error().display());
  return *dir / kCookiesFileName;
}

bool cookies_file_has_session(const fs::path& path) {
  auto text = core::read_whole_file(path);
  if (!text || !core::is_valid_utf8(*text)) return false;
  for (auto raw : split_lines(*text)) {
    std::string_view line = core::trim(raw);
    if (line.empty() || line.front() == '#') continue;
    auto fields = split_tabs(line);
    if (fields.size() >= 6 && core::iequals_ascii(fields[5], "sessionid")) return true;
  }
  return false;
}

MediaCookiesStatus media_cookies_status() {
  auto path = media_cookies_path();
  std::error_code ec;
  if (!path || !fs::is_regular_file(*path, ec)) return {};
  return {true, cookies_file_has_session(*path), core::to_utf8_lossy(path->string())};
}

std::optional<MediaCookieSource> choose_media_cookies(DownloadsState& state, const fs::path& ytdlp,
                                                      std::string_view address,
                                                      const std::function<bool()>& cancelled) {
  bool instagram = is_instagram_url(address);
  if (!instagram && !is_facebook_url(address)) return std::nullopt;
  if (auto path = media_cookies_path()) {
    std::error_code ec;
    if (fs::is_regular_file(*path, ec)) {
      MediaCookieSource file = CookieFile{*path};
      if (test_cookie_source(state, ytdlp, address, file, cancelled)) return file;
      if (instagram && cookies_file_has_session(*path)) return file;
    }
  }
  if (test_cookie_source(state, ytdlp, address, std::nullopt, cancelled)) return std::nullopt;
  for (auto browser : {"firefox", "edge", "chrome"}) {
    MediaCookieSource b = CookieBrowser{browser};
    if (test_cookie_source(state, ytdlp, address, b, cancelled)) return b;
  }
  if (instagram) return CookieBrowser{"firefox"};
  return std::nullopt;
}

CookieCopy::CookieCopy(std::optional<MediaCookieSource> source) : source_(std::move(source)) {
  auto* file = source_ ? std::get_if<CookieFile>(&*source_) : nullptr;
  if (file == nullptr) return;
  auto bytes = core::read_whole_file(file->path);
  if (!bytes) return;  // yt-dlp gets the stored path, and says what is wrong with it
  fs::path copy = private_scratch_file("dl-cookies-");
  // A file stored before the filtering came in may still hold other sites.
  if (!core::write_file_atomic(copy, keep_media_site_cookies(*bytes), 0600)) return;
  copy_ = copy;
  file->path = copy;
}

CookieCopy::CookieCopy(CookieCopy&& other) noexcept
    : source_(std::move(other.source_)), copy_(std::exchange(other.copy_, std::nullopt)) {}

CookieCopy::~CookieCopy() {
  if (copy_) {
    std::error_code ec;
    fs::remove(*copy_, ec);
  }
}

DownloadResult<MediaCookiesStatus> store_media_cookies_file(DownloadsState& state, const std::string& chosen) {
  std::lock_guard lock(state.cookies_mutex);
  std::error_code ec;
  if (!fs::is_regular_file(chosen, ec)) return fail(DownloadErrorCode::free("El archivo de cookies no existe."));
  auto dest = media_cookies_path();
  if (!dest) return fail(DownloadErrorCode::free(dest.error()));
  auto bytes = core::read_whole_file(chosen);
  if (!bytes) return fail(DownloadErrorCode::free(bytes.error().text()));
  if (auto r = core::ensure_private_dir(dest->parent_path()); !r) return fail(DownloadErrorCode::free(r.error().text()));
  if (auto r = core::write_file_atomic(*dest, keep_media_site_cookies(*bytes), 0600); !r)
    return fail(DownloadErrorCode::free(r.error().text()));
  return media_cookies_status();
}

DownloadResult<MediaCookiesStatus> capture_firefox_cookies_job(DownloadsState& state) {
  std::lock_guard lock(state.cookies_mutex);
  auto ytdlp = components::verify_component(components::ComponentId::of(components::ComponentId::Kind::YtDlp));
  if (!ytdlp) return fail(DownloadErrorCode::Code::ComponentMissing);
  auto dest = media_cookies_path();
  if (!dest) return fail(DownloadErrorCode::free(dest.error()));
  (void)core::ensure_private_dir(dest->parent_path());

  // yt-dlp writes a fresh file of its own; only what it wrote this time
  // counts, so an older stored file can't pass for a capture.
  fs::path fresh = private_scratch_file("dl-capture-");
  auto options = yt_dlp_command(ytdlp->executable_path);
  for (auto a : {"--cookies-from-browser", "firefox", "--cookies"}) options.args.emplace_back(a);
  options.args.push_back(fresh.string());
  options.args.emplace_back("--skip-download");
  options.args.emplace_back("--no-warnings");
  options.args.emplace_back(kFirefoxCapturePostUrl);
  options.timeout = state.limits.capture;
  auto run = core::run_process(options);
  if (!run) return fail(DownloadErrorCode::free(run.error().display()));

  std::error_code ec;
  if (!fs::is_regular_file(fresh, ec)) {
    std::string err = core::ascii_lower(core::to_utf8_lossy(run->stderr_text));
    if (err.find("could not find") != std::string::npos || err.find("firefox") != std::string::npos)
      return fail(DownloadErrorCode::free(
          "No se pudo leer Firefox. Instálalo, inicia sesión en Instagram y vuelve a intentar."));
    return fail(DownloadErrorCode::free("No se pudieron capturar las cookies de Firefox."));
  }
  auto bytes = core::read_whole_file(fresh);
  fs::remove(fresh, ec);
  if (!bytes) return fail(DownloadErrorCode::free("No se pudieron capturar las cookies de Firefox."));
  if (auto r = core::write_file_atomic(*dest, keep_media_site_cookies(*bytes), 0600); !r)
    return fail(DownloadErrorCode::free(r.error().text()));
  auto status = media_cookies_status();
  if (!status.has_session)
    return fail(DownloadErrorCode::free(
        "Se capturaron cookies, pero no hay sesión de Instagram. Abre Firefox, inicia sesión en Instagram y captura "
        "de nuevo."));
  return status;
}

void clear_media_cookies(DownloadsState& state) {
  std::lock_guard lock(state.cookies_mutex);
  auto path = media_cookies_path();
  std::error_code ec;
  if (path && fs::is_regular_file(*path, ec)) fs::remove(*path, ec);
}

}  // namespace lumanto::downloads
