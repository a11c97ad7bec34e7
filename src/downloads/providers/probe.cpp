// What yt-dlp says about an address: its JSON description read strictly,
// condensed into the metadata a job is named after, and the preview of the
// address probe with its playlist listing.
#include <algorithm>
#include <cmath>

#include "components/components.h"
#include "core/json_parse.h"
#include "core/record_reader.h"
#include "core/text.h"
#include "downloads/providers/cookies.h"
#include "downloads/providers/probe.h"
#include "downloads/registry.h"

namespace lumanto::downloads {

namespace {

constexpr std::size_t kPlaylistLimit = 20;
constexpr std::string_view kYoutubeWatchBase = "https://www.youtube.com/watch?v=";
constexpr std::string_view kYoutubeThumbBase = "https://i.ytimg.com/vi/";

// One JSON value, refusing a key given twice in any object.
std::optional<Json> parse_strict(std::string_view text) {
  auto value = core::parse_json_unique_keys(text, core::UniqueKeys::Everywhere);
  if (!value) return std::nullopt;
  return std::move(*value);
}

bool read_record(const Json& j, YtDlpJson& out) {
  if (!j.is_object()) return false;
  for (auto [key, slot] : {std::pair{"id", &out.id}, {"title", &out.title}, {"uploader", &out.uploader},
                           {"channel", &out.channel}, {"extractor", &out.extractor}, {"thumbnail", &out.thumbnail},
                           {"webpage_url", &out.webpage_url}, {"url", &out.url}, {"_type", &out.type}})
    if (!core::read_text(j, key, *slot)) return false;
  if (!core::read_f64(j, "duration", out.duration)) return false;
  if (!core::read_unsigned(j, "playlist_count", UINT64_MAX, "u64", out.playlist_count)) return false;
  auto entries = core::read_list(j, "entries", core::Presence::Nullable);
  if (!entries) return false;
  if (*entries != nullptr) {
    std::vector<YtDlpJson> list;
    for (const Json& e : **entries) {
      YtDlpJson entry;
      if (!read_record(e, entry)) return false;
      list.push_back(std::move(entry));
    }
    out.entries = std::move(list);
  }
  return true;
}

template <class T>
void take(std::optional<T>& into, const std::optional<T>& a) {
  if (a) into = a;
}

void merge(MediaMetadata& m, const YtDlpJson& r) {
  bool playlist = r.type == "playlist" && r.entries && !r.entries->empty();
  if (!playlist) {
    take(m.id, r.id);
    take(m.title, r.title);
    take(m.uploader, r.uploader ? r.uploader : r.channel);
    take(m.duration, r.duration);
    take(m.extractor, r.extractor);
    take(m.thumbnail, r.thumbnail);
    return;
  }
  const YtDlpJson* e = &r.entries->front();
  for (auto& entry : *r.entries)
    if (entry.duration) {
      e = &entry;
      break;
    }
  take(m.id, e->id ? e->id : r.id);
  take(m.title, r.title ? r.title : e->title);
  auto up = e->uploader ? e->uploader : e->channel ? e->channel : r.uploader ? r.uploader : r.channel;
  take(m.uploader, up);
  take(m.duration, e->duration);
  take(m.extractor, r.extractor);
  take(m.thumbnail, e->thumbnail ? e->thumbnail : r.thumbnail);
}

bool is_web_address(std::string_view s) { return s.starts_with("http://") || s.starts_with("https://"); }

std::optional<core::ProcessResult> run_captured(DownloadsState& state, const std::filesystem::path& ytdlp,
                                                std::vector<std::string> args, std::string* start_error,
                                                const std::function<bool()>& cancelled = {}) {
  auto options = yt_dlp_command(ytdlp);
  for (auto& a : args) options.args.push_back(std::move(a));
  options.timeout = state.limits.probe;
  options.cancelled = cancelled;
  auto r = core::run_process(options);
  if (!r) {
    if (start_error != nullptr) *start_error = r.error().text();
    return std::nullopt;
  }
  return std::move(*r);
}

struct PlaylistListing {
  std::optional<std::uint64_t> total;
  std::vector<MediaPlaylistEntry> entries;
  std::optional<std::string> title;
};

std::optional<PlaylistListing> flat_listing(DownloadsState& state, const std::string& address) {
  auto ytdlp = components::verify_component(components::ComponentId::of(components::ComponentId::Kind::YtDlp));
  if (!ytdlp) return std::nullopt;
  CookieCopy cookies(choose_media_cookies(state, ytdlp->executable_path, address));
  std::vector<std::string> args{"--flat-playlist", "--no-warnings", "--dump-single-json", "--skip-download",
                                "--playlist-end",  std::to_string(kPlaylistLimit)};
  yt_dlp_common_args(args, address, cookies.source(), yt_dlp_features(state, ytdlp->executable_path));
  args.push_back(address);
  auto run = run_captured(state, ytdlp->executable_path, std::move(args), nullptr);
  if (!run || !run->success()) return std::nullopt;
  auto record = parse_yt_dlp_json(core::trim(core::to_utf8_lossy(run->stdout_text)));
  if (!record) return std::nullopt;
  bool youtube = core::ascii_lower(record->extractor.value_or("")).find("youtube") != std::string::npos;
  PlaylistListing listing{record->playlist_count, {}, record->title};
  if (record->entries) {
    std::size_t examined = 0;
    for (auto& e : *record->entries) {
      if (examined++ >= kPlaylistLimit) break;
      if (!e.id || core::trim(*e.id).empty()) continue;
      MediaPlaylistEntry entry;
      entry.id = *e.id;
      entry.title = e.title.value_or(*e.id);
      if (youtube) {
        entry.url = std::string(kYoutubeWatchBase) + *e.id;
      } else {
        // Entries found on one page (its <video> tags) all name that page as
        // theirs; each then goes by its own media's address.
        bool shared_page = e.webpage_url && (e.webpage_url == record->webpage_url ||
                                             std::count_if(record->entries->begin(), record->entries->end(),
                                                           [&](const YtDlpJson& o) { return o.webpage_url == e.webpage_url; }) > 1);
        std::optional<std::string> own = e.url && is_web_address(*e.url) ? e.url : std::nullopt;
        std::optional<std::string> taken = shared_page && own ? own : e.webpage_url ? e.webpage_url : e.url;
        entry.url = taken && is_web_address(*taken) ? *taken : *e.id;
      }
      if (!is_web_address(entry.url)) continue;
      entry.thumbnail = e.thumbnail;
      if (!entry.thumbnail && youtube) entry.thumbnail = std::string(kYoutubeThumbBase) + *e.id + "/mqdefault.jpg";
      entry.uploader = e.uploader ? e.uploader : e.channel;
      entry.duration = e.duration;
      listing.entries.push_back(std::move(entry));
    }
  }
  return listing;
}

Json opt_duration(const std::optional<double>& v) { return v && std::isfinite(*v) ? Json(*v) : Json(nullptr); }

}  // namespace

std::optional<YtDlpJson> parse_yt_dlp_json(std::string_view text) {
  auto j = parse_strict(text);
  if (!j) return std::nullopt;
  YtDlpJson out;
  if (!read_record(*j, out)) return std::nullopt;
  return out;
}

std::optional<MediaMetadata> metadata_from_output(std::string_view stdout_text) {
  MediaMetadata m;
  std::string text = core::to_utf8_lossy(stdout_text);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = core::trim(std::string_view(text).substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    start = nl == std::string::npos ? text.size() : nl + 1;
    if (line.empty() || line.front() != '{') continue;
    if (auto record = parse_yt_dlp_json(line)) {
      merge(m, *record);
      continue;
    }
    auto loose = parse_strict(line);
    if (!loose || !loose->is_object()) continue;
    if (auto it = loose->find("id"); it != loose->end() && it->is_string()) m.id = it->get<std::string>();
    if (auto it = loose->find("title"); it != loose->end() && it->is_string()) m.title = it->get<std::string>();
  }
  if (!m.id && !m.title) return std::nullopt;
  return m;
}

DownloadResult<MediaMetadata> probe_media_metadata(DownloadsState& state, std::string_view address,
                                                   const std::function<bool()>& cancelled) {
  std::string canonical = normalize_media_url(address);
  auto ytdlp = components::verify_component(components::ComponentId::of(components::ComponentId::Kind::YtDlp));
  if (!ytdlp) return fail(DownloadErrorCode::Code::ComponentMissing);
  CookieCopy cookies(choose_media_cookies(state, ytdlp->executable_path, canonical, cancelled));
  std::vector<std::string> args{"--no-warnings", "--dump-single-json", "--skip-download"};
  if (!is_instagram_url(canonical)) args.emplace_back("--no-playlist");
  yt_dlp_common_args(args, canonical, cookies.source(), yt_dlp_features(state, ytdlp->executable_path));
  args.push_back(canonical);
  std::string start_error;
  auto run = run_captured(state, ytdlp->executable_path, std::move(args), &start_error, cancelled);
  if (!run) return fail(DownloadErrorCode::free(start_error));
  if (run->cancelled) return fail(DownloadErrorCode::Code::Cancelled);
  if (!run->success()) return fail(classify_yt_dlp_error(core::to_utf8_lossy(run->stderr_text)));
  auto m = metadata_from_output(run->stdout_text);
  if (!m) return fail(DownloadErrorCode::Code::MetadataFailed);
  return *m;
}

Json to_json(const MediaProbeResult& r) {
  Json j = Json::object();
  j["title"] = or_null(r.title);
  j["uploader"] = or_null(r.uploader);
  j["duration_seconds"] = opt_duration(r.duration);
  j["extractor"] = or_null(r.extractor);
  j["id"] = or_null(r.id);
  j["thumbnail_url"] = or_null(r.thumbnail);
  j["playlist_detected"] = r.playlist_detected;
  j["playlist_title"] = or_null(r.playlist_title);
  Json entries = Json::array();
  for (auto& e : r.playlist_entries) {
    Json ej = Json::object();
    ej["id"] = e.id;
    ej["title"] = e.title;
    ej["url"] = e.url;
    ej["duration_seconds"] = opt_duration(e.duration);
    ej["thumbnail_url"] = or_null(e.thumbnail);
    ej["uploader"] = or_null(e.uploader);
    entries.push_back(std::move(ej));
  }
  j["playlist_entries"] = std::move(entries);
  j["playlist_total"] = or_null(r.playlist_total);
  j["playlist_truncated"] = r.playlist_truncated;
  return j;
}

DownloadResult<MediaProbeResult> probe_media_with_ytdlp(DownloadsState& state, std::string_view address) {
  std::string trimmed(core::trim(address));
  if (!is_web_address(trimmed)) return fail(DownloadErrorCode::Code::InvalidUrl);
  MediaProbeResult out;
  out.playlist_detected = trimmed.find("list=") != std::string::npos || trimmed.find("/playlist") != std::string::npos;
  std::optional<PlaylistListing> listing;
  if (out.playlist_detected) listing = flat_listing(state, trimmed);
  auto meta = probe_media_metadata(state, trimmed);
  if (listing) {
    out.playlist_title = listing->title;
    out.playlist_entries = listing->entries;
    out.playlist_total = listing->total;
  }
  out.playlist_truncated = out.playlist_total ? *out.playlist_total > out.playlist_entries.size()
                                              : out.playlist_entries.size() >= kPlaylistLimit;
  if (meta) {
    out.title = meta->title;
    out.uploader = meta->uploader;
    out.duration = meta->duration;
    out.extractor = meta->extractor;
    out.id = meta->id;
    out.thumbnail = meta->thumbnail;
    return out;
  }
  if (!out.playlist_detected) return fail(meta.error());
  out.extractor = "playlist";
  if (listing) out.title = listing->title;
  if (listing && !listing->entries.empty()) {
    auto& first = listing->entries.front();
    out.id = first.id;
    if (!out.title) out.title = first.title;
    out.uploader = first.uploader;
    out.duration = first.duration;
    out.thumbnail = first.thumbnail;
  }
  return out;
}

}  // namespace lumanto::downloads
