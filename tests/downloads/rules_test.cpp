// The pure rules of the downloads: the job's JSON and transitions, error
// texts, names, progress lines, address rules, yt-dlp's JSON and errors, ids.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unistd.h>

#include "downloads/downloads.h"
#include "downloads/providers/yt_dlp.h"
#include "support/temp_home.h"

namespace lumanto::downloads {
namespace {

namespace fs = std::filesystem;
using S = DownloadStatus;

// The whole text is compared, so the order of keys is part of the contract. Most unset fields are
// written as null, but source_url, final_filename and cancellation_reason are left out until they
// have a value.
TEST(DownloadJobJson, KeysOrderNullsAndLeftOut) {
  DownloadJob job;
  job.id = "0b0f8c9e-4a7b-4c41-9d55-1f2e3d4c5b6a";
  job.kind = DownloadKind::MediaVideo;
  job.tool_slug = "download-youtube-mp4";
  job.display_title = "Preparando descarga…";
  job.created_at = 10;
  job.updated_at = 10;
  EXPECT_EQ(to_json(job).dump(),
            R"({"id":"0b0f8c9e-4a7b-4c41-9d55-1f2e3d4c5b6a","kind":"media_video","tool_slug":"download-youtube-mp4",)"
            R"("display_title":"Preparando descarga…","source_title":null,"status":"queued","progress":null,)"
            R"("phase_label":null,"downloaded_bytes":null,"total_bytes":null,"speed_bytes_per_second":null,)"
            R"("eta_seconds":null,"output_path":null,"temporary_paths":[],"created_at":10,"started_at":null,)"
            R"("finished_at":null,"error_code":null,"error_message":null,"revision":0,"updated_at":10})");
  job.source_url = "https://x";
  job.final_filename = "a.mp4";
  job.cancellation_reason = CancellationReason::AppShutdown;
  job.progress = 38.75f;
  auto j = to_json(job);
  EXPECT_EQ(j["source_url"], "https://x");
  EXPECT_EQ(j["final_filename"], "a.mp4");
  EXPECT_EQ(j["cancellation_reason"], "app_shutdown");
  EXPECT_EQ(j["progress"].dump(), "38.75");
  // JSON has no form for NaN or infinity, so both become null.
  job.progress = std::nanf("");
  EXPECT_TRUE(to_json(job)["progress"].is_null());
  job.progress = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(to_json(job)["progress"].is_null());
  // 38.75 is exact in binary and can be compared as text; 7.025 is not, so it is narrowed back to
  // float before comparing.
  job.progress = 7.025f;  // reads back as the same 32-bit value
  EXPECT_EQ(static_cast<float>(to_json(job)["progress"].get<double>()), 7.025f);
}

// One more than the highest 64-bit value would wrap to 0 and make the job look older than it is.
// The revision stays at the top instead, while the time of the update is still stamped.
TEST(DownloadJobJson, TouchSaturatesRevision) {
  DownloadJob job;
  job.revision = std::numeric_limits<std::uint64_t>::max();
  touch_download_job(job);
  EXPECT_EQ(job.revision, std::numeric_limits<std::uint64_t>::max());
  EXPECT_GT(job.updated_at, 0);
}

TEST(DownloadTransitions, WholeTable) {
  // The statuses each one may become, besides itself.
  const std::vector<std::pair<S, std::vector<S>>> table = {
      {S::Queued, {S::ResolvingMetadata, S::WaitingForNetwork, S::Downloading, S::Cancelling, S::Failed, S::Cancelled, S::Paused, S::Interrupted}},
      {S::ResolvingMetadata, {S::Downloading, S::Cancelling, S::Failed, S::Cancelled, S::Interrupted}},
      {S::WaitingForNetwork, {S::Queued, S::ResolvingMetadata, S::Downloading, S::Cancelling, S::Failed, S::Cancelled, S::Interrupted}},
      {S::Downloading, {S::Processing, S::Merging, S::Converting, S::Finalizing, S::Cancelling, S::Failed, S::Cancelled, S::Paused, S::Interrupted}},
      {S::Processing, {S::Downloading, S::Merging, S::Converting, S::Finalizing, S::Cancelling, S::Failed, S::Cancelled, S::Interrupted}},
      {S::Merging, {S::Processing, S::Converting, S::Finalizing, S::Cancelling, S::Failed, S::Cancelled, S::Interrupted}},
      {S::Converting, {S::Processing, S::Finalizing, S::Cancelling, S::Failed, S::Cancelled, S::Interrupted}},
      {S::Finalizing, {S::Completed, S::Cancelling, S::Failed, S::Cancelled, S::Interrupted}},
      {S::Cancelling, {S::Failed, S::Cancelled, S::Interrupted}},
      {S::Completed, {}}, {S::Failed, {}}, {S::Cancelled, {}}, {S::Interrupted, {}},
      {S::Paused, {S::Queued, S::Downloading, S::Cancelling, S::Failed, S::Cancelled, S::Interrupted}},
  };
  // Walks the enum by number, so Interrupted has to remain its last value: a status added after it
  // would not be tried as a target. A new status also needs its own row to be tried as a source.
  for (auto& [from, allowed] : table)
    for (int t = 0; t <= static_cast<int>(S::Interrupted); ++t) {
      S to = static_cast<S>(t);
      // Staying in the same status is allowed everywhere, even for the ended ones whose lists are
      // empty.
      bool expected = to == from || std::find(allowed.begin(), allowed.end(), to) != allowed.end();
      EXPECT_EQ(is_status_transition_allowed(from, to), expected) << to_string(from) << " -> " << to_string(to);
    }
}

TEST(DownloadErrors, TextsAndMessages) {
  EXPECT_EQ(download_error_code_text(DownloadErrorCode::Code::InvalidUrl), "DOWNLOAD_INVALID_URL");
  EXPECT_EQ(download_error_message(DownloadErrorCode::Code::ComponentMissing), "Falta yt-dlp. Instálalo desde Configuración.");
  // A free error carries its own text. Its stable code is DOWNLOAD_FAILED, while the code text
  // gives back the sentence itself.
  auto free = DownloadErrorCode::free("Ya hay una descarga activa para esta URL");
  EXPECT_EQ(download_error_code_str(free), "DOWNLOAD_FAILED");
  EXPECT_EQ(download_error_code_text(free), "Ya hay una descarga activa para esta URL");
  const std::string generic = "No se pudo completar la descarga.";
  EXPECT_EQ(download_error_message(DownloadErrorCode::free("")), generic);
  EXPECT_EQ(download_error_message(DownloadErrorCode::free("DOWNLOAD_FAILED")), generic);
  // Only the exact code is swapped for the general sentence; with a trailing space it passes as
  // ordinary text.
  EXPECT_EQ(download_error_message(DownloadErrorCode::free("DOWNLOAD_FAILED ")), "DOWNLOAD_FAILED ");
  // The limit lies between these two lines: 200 characters are shown as they are, 201 give the
  // general sentence.
  EXPECT_EQ(download_error_message(DownloadErrorCode::free(std::string(201, 'a'))), generic);
  EXPECT_EQ(download_error_message(DownloadErrorCode::free(std::string(200, 'a'))), std::string(200, 'a'));
}

TEST(DownloadNaming, SanitizeTable) {
  struct Case {
    std::string in, out;
  };
  // 180 characters of three bytes each, 540 bytes in all. The name comes back whole, which shows
  // that the limit of 180 counts characters and not bytes.
  const std::string three_bytes_180 = [] {
    std::string s;
    for (int i = 0; i < 180; ++i) s += "€";
    return s;
  }();
  // A slash becomes "-" and a colon or bar becomes " - ", with runs of spaces and dashes folded,
  // so "AC/DC: Back In Black" turns into "AC-DC - Back In Black". Dots, dashes and spaces are
  // trimmed from both ends, and a name with nothing left becomes "download". Windows device names
  // get an underscore in any letter case, but only when they are the whole name: "con" changes,
  // "CONSOLE" does not.
  const Case cases[] = {
      {"", "download"},
      {" -.- . ", "download"},
      {"\x01\x02", "download"},
      {"AC/DC: Back In Black", "AC-DC - Back In Black"},
      {"Song | Artist", "Song - Artist"},
      {"a - - b", "a - b"},
      {"a\tb", "a b"},
      {"...Hello...", "Hello"},
      {"  -- Hello -- ", "Hello"},
      {"con", "_con"},
      {"LPT9", "_LPT9"},
      {"COM0", "COM0"},
      {"CONSOLE", "CONSOLE"},
      {std::string(200, 'x'), std::string(180, 'x')},
      {three_bytes_180, three_bytes_180},
      // Marks that reorder the text would make a name show as another one.
      {"invoice\u202egpj.exe", "invoicegpj.exe"},
      {"\u2067a\u2069b\u200e\u200fc\u061c\u202a\u202b\u202c\u202d\u2066\u2068", "abc"},
      {"\u202e", "download"},
      // Marks of no width would make two names that look alike differ.
      {"fo\u200bto\u200c\u200d\u2060\ufeff\u180e.mp4", "foto.mp4"},
      {"\u200b\ufeff", "download"},
  };
  for (auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
}

TEST(DownloadNaming, UniqueOutputPathReservesAndNumbers) {
  testkit::TempDir dir;
  // Neither of these two levels exists yet; the call has to create them.
  fs::path folder = dir.path() / "new" / "deep";
  // The extension loses its dot and its capitals, so this call and the next ones with "mp4"
  // compete for the same name.
  auto first = unique_output_path(folder, "Mi video: uno", ".MP4");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->path.filename(), "Mi video - uno.mp4");
  // The empty file is the reservation. It holds the name until the download is written, and
  // because it exists the next call moves on to (2), then (3).
  EXPECT_TRUE(fs::is_regular_file(first->path));
  EXPECT_EQ(fs::file_size(first->path), 0u);
  EXPECT_EQ(unique_output_path(folder, "Mi video: uno", "mp4")->path.filename(), "Mi video - uno (2).mp4");
  EXPECT_EQ(unique_output_path(folder, "Mi video: uno", "mp4")->path.filename(), "Mi video - uno (3).mp4");
  // Nothing usable remains of an extension made only of dots, so "bin" takes its place.
  EXPECT_EQ(unique_output_path(folder, "x", "..")->path.filename(), "x.bin");
}

TEST(DownloadNaming, LongTitlesFitTheNameLimit) {
  testkit::TempDir dir;
  std::string title;
  // The name rule accepts these 180 characters, but a file name on common Linux file systems may
  // hold only 255 bytes, so the path function has to shorten the title further.
  for (int i = 0; i < 180; ++i) title += "€";  // 540 bytes
  auto first = unique_output_path(dir.path(), title, "mp4");
  ASSERT_TRUE(first.has_value()) << download_error_code_text(first.error());
  EXPECT_LE(first->path.filename().string().size(), 255u);
  auto second = unique_output_path(dir.path(), title, "mp4");
  ASSERT_TRUE(second.has_value());
  EXPECT_LE(second->path.filename().string().size(), 255u);
  // The shortening must leave room for the number as well: " (2).mp4" takes 8 bytes, so at most
  // 247 are left for the title.
  EXPECT_TRUE(second->path.filename().string().ends_with(" (2).mp4"));
}

TEST(DownloadNaming, ReadOnlyFolderIsPermissionDenied) {
  // Permission bits do not stop root, so the write would succeed and the test would fail for no
  // fault of the code.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  testkit::TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto r = unique_output_path(dir.path(), "a", "mp4");
  // Restored before the assertion, because a failing ASSERT returns from the test at once and
  // would leave the folder read-only for its clean-up.
  fs::permissions(dir.path(), fs::perms::owner_all);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(download_error_code_text(r.error()), "DOWNLOAD_PERMISSION_DENIED");
}

TEST(DownloadProgress, Lines) {
  const std::uint64_t MiB = 1048576;
  auto s = parse_progress_line("[download]  45.0% of ~ 120.50MiB at  2.00MiB/s ETA 00:37");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->status, S::Downloading);
  // The download fills only part of the bar: it starts at 5 and each percent adds 0.75, so 45%
  // gives 5 + 33.75 = 38.75 and 100% gives 80. The rest is left to the later steps, such as
  // merging at 86.
  EXPECT_FLOAT_EQ(s->progress, 38.75f);
  EXPECT_EQ(s->total_bytes, static_cast<std::uint64_t>(120.5 * MiB));
  // No byte count is printed in the line, so it is worked out from the percent and the total: 45%
  // of 126353408 is 56859033.6, cut to 56859033. The expected value repeats the same order of
  // operations to get the same rounding.
  EXPECT_EQ(s->downloaded_bytes, static_cast<std::uint64_t>(45.0 / 100.0 * (120.5 * MiB)));
  EXPECT_EQ(s->speed_bytes_per_second, 2 * MiB);
  EXPECT_EQ(s->eta_seconds, 37u);

  // The closing line of a download has no ETA. The elapsed time after "in" must not be taken for
  // one.
  s = parse_progress_line("[download] 100% of   10.00MiB in 00:00:03 at 3.33MiB/s");
  ASSERT_TRUE(s);
  EXPECT_FLOAT_EQ(s->progress, 80);
  EXPECT_EQ(s->total_bytes, 10 * MiB);
  EXPECT_EQ(s->downloaded_bytes, 10 * MiB);
  EXPECT_EQ(s->speed_bytes_per_second, static_cast<std::uint64_t>(3.33 * MiB));
  EXPECT_FALSE(s->eta_seconds);

  EXPECT_FLOAT_EQ(parse_progress_line("[download] 12.5%")->progress, 14.375f);
  EXPECT_FALSE(parse_progress_line("[download] 12.5%")->total_bytes);
  // A percent above 100 is held at 100, so the bar stops at 80 and does not run into the later
  // steps.
  EXPECT_FLOAT_EQ(parse_progress_line("[download] 250%")->progress, 80);
  // The merge marker wins over a download percent found in the same line.
  EXPECT_EQ(parse_progress_line("[Merger] Merging formats into \"x.mp4\" [download] 5%")->status, S::Merging);
  EXPECT_FLOAT_EQ(parse_progress_line("[Merger] Merging formats into x")->progress, 86);
  EXPECT_EQ(parse_progress_line("[ExtractAudio] Destination: /t/media.mp3")->status, S::Converting);
  // A source that already is MP3 keeps downloading.
  EXPECT_FALSE(parse_progress_line("[download] Destination: /t/media.mp3"));
  // The parts are read as hours, minutes and seconds: 3600 + 120 + 3 = 3723. With two parts they
  // are minutes and seconds.
  EXPECT_EQ(parse_progress_line("[download] 1% ETA 1:02:03")->eta_seconds, 3723u);
  EXPECT_EQ(parse_progress_line("[download] 1% ETA 05:30")->eta_seconds, 330u);
  EXPECT_FALSE(parse_progress_line("[download] 1% ETA Unknown")->eta_seconds);
  // The first part does not fit in 64 bits and adds nothing, so only the one second remains.
  EXPECT_EQ(parse_progress_line("[download] 1% ETA 99999999999999999999:00:01")->eta_seconds, 1u);
  // Here the minutes do fit, but times 60 they overflow, so the result stops at the highest value
  // instead of wrapping.
  EXPECT_EQ(parse_progress_line("[download] 1% ETA 18446744073709551615:00")->eta_seconds,
            std::numeric_limits<std::uint64_t>::max());
  // Units are matched by letter case. An unknown one leaves the total empty but does not spoil the
  // rest of the line.
  EXPECT_FALSE(parse_progress_line("[download] 5% of 12.3mib")->total_bytes);
  // Speed and time without a percent do not make a progress line.
  EXPECT_FALSE(parse_progress_line("at 2.00MiB/s ETA 00:10"));
  // KB counts as 1024 bytes, the same as KiB: 3 * 1024 = 3072.
  EXPECT_EQ(parse_size_bytes("3KB"), 3072u);
  EXPECT_FALSE(parse_size_bytes("1.2.3MiB"));
  EXPECT_FALSE(parse_size_bytes("MiB"));
}

TEST(DownloadAddresses, Normalize) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The many shapes of a YouTube address come down to one watch address holding only the video id,
  // so that the same video is recognised however it was copied. Playlist and share parameters are
  // dropped. A Facebook id must be all digits: "123" is rewritten to the watch form, while "12a"
  // keeps its address and loses only the fragment. Addresses of no known shape come back trimmed
  // but otherwise unchanged.
  const Case cases[] = {
      {"  https://Example.com/A?b=1  ", "https://Example.com/A?b=1"},
      {"", ""},
      {"https://www.youtube.com/watch?v=abc&list=PL1", "https://www.youtube.com/watch?v=abc"},
      {"https://youtube.com/watch?feature=share&v=abc#t=1", "https://www.youtube.com/watch?v=abc"},
      {"https://youtu.be/abc?t=5", "https://www.youtube.com/watch?v=abc"},
      {"https://youtu.be/abc#t=5", "https://www.youtube.com/watch?v=abc#t=5"},
      {"https://m.youtube.com/shorts/abc/", "https://www.youtube.com/watch?v=abc"},
      {"https://www.youtube.com/embed/abc?si=x", "https://www.youtube.com/watch?v=abc"},
      {"https://music.youtube.com/live/abc", "https://www.youtube.com/watch?v=abc"},
      {"https://www.youtube.com/@name", "https://www.youtube.com/@name"},
      {"https://YOUTU.BE/abc", "https://YOUTU.BE/abc"},
      {"https://www.instagram.com/reel/XYZ/?igsh=x", "https://www.instagram.com/reel/XYZ/"},
      {"https://www.instagram.com/p/XYZ///", "https://www.instagram.com/p/XYZ/"},
      {"https://www.facebook.com/watch?v=123", "https://www.facebook.com/watch/?v=123"},
      {"https://www.facebook.com/watch?v=12a&x=1#frag", "https://www.facebook.com/watch?v=12a&x=1"},
      {"https://www.facebook.com/user/reels/123", "https://www.facebook.com/watch/?v=123"},
      {"https://fb.watch/abcd/#x", "https://fb.watch/abcd/"},
      // A site named in the query is not that site.
      {"https://example.com/?u=https://www.youtube.com/watch?v=abc", "https://example.com/?u=https://www.youtube.com/watch?v=abc"},
  };
  for (auto& c : cases) EXPECT_EQ(normalize_media_url(c.in), c.out) << c.in;
  // The name appears only in the query, while the host is a local address, so it is not Instagram.
  EXPECT_FALSE(is_instagram_url("http://127.0.0.1/?next=instagram.com"));
  EXPECT_TRUE(is_instagram_url("https://WWW.Instagram.com/p/x/"));
  EXPECT_TRUE(is_facebook_url("https://m.facebook.com/x"));
}

// The site is the host as a browser reads it: case, user, port, a backslash
// that ends the host, escapes and full-width letters; an address that is
// none names no site.
TEST(DownloadAddresses, SiteIsTheHostABrowserReads) {
  struct Case {
    const char* address;
    bool youtube;
  };
  // In the third case the C++ text holds a single backslash. It ends the host, so the host is
  // evil.example and "@youtube.com" is only part of the path; reading everything before "@" as a
  // user name would give the wrong site. "%74" is a "t" and U+FF59 a full-width "y", both folded
  // before comparing. Port 99999 is above 65535 and a space cannot stand in a host, so those two
  // are no addresses at all.
  const Case cases[] = {
      {" https://WWW.YouTube.COM/watch?v=a ", true},
      {"https://user:pw@m.youtube.com:443/x", true},
      {"https://evil.example\\@youtube.com/", false},
      {"https://youtube.com\\watch?v=a", true},
      {"https://you%74ube.com/watch?v=a", true},
      {"https://www.\uFF59outube.com/", true},
      {"https://youtube.com:99999/", false},
      {"https://not youtube.com/", false},
      {"https://youtube.com.example/", false},
      {"https://example.com/youtube.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_youtube_url(c.address), c.youtube) << c.address;
}

TEST(DownloadAddresses, CommonArgs) {
  // The function appends to the list it is given and does not empty it, hence the clear between
  // calls.
  std::vector<std::string> args;
  // The executable can impersonate a browser here, but a YouTube address does not ask for it.
  yt_dlp_common_args(args, "https://www.youtube.com/watch?v=a", std::nullopt, {true});
  EXPECT_EQ(args, (std::vector<std::string>{"--extractor-args", "youtube:player_client=android,tv,web"}));
  args.clear();
  // The extractor option is added for other sites too. Instagram adds the impersonation, and a
  // browser as cookie source is passed by its name, where a cookie file is passed by its path.
  yt_dlp_common_args(args, "https://www.instagram.com/p/x/", CookieBrowser{"firefox"}, {true});
  EXPECT_EQ(args, (std::vector<std::string>{"--extractor-args", "youtube:player_client=android,tv,web", "--impersonate",
                                            "chrome:windows-10", "--cookies-from-browser", "firefox"}));
  args.clear();
  // An executable without impersonation gets no such option.
  yt_dlp_common_args(args, "https://www.instagram.com/p/x/", CookieFile{"/c/m.txt"}, {false});
  EXPECT_EQ(args, (std::vector<std::string>{"--extractor-args", "youtube:player_client=android,tv,web", "--cookies",
                                            "/c/m.txt"}));
}

TEST(DownloadAddresses, ClassifyErrors) {
  struct Case {
    std::optional<std::string> in;
    std::string out;
  };
  const std::string generic = "No se pudo completar la descarga.";
  // The checks have an order: an Instagram text with both "No video formats found" and "login" is
  // reported as a post without video, not as a missing session. Unrecognised text is shown only if
  // it follows "ERROR:" in capitals and is not too long; 181 characters already give the general
  // sentence. Stacked prefixes are all removed, along with the line ending, so
  // "ERROR:ERROR:WARNING: deep" leaves "deep".
  const Case cases[] = {
      {std::nullopt, generic},
      {"", generic},
      {"ERROR: Sign in to confirm you're not a bot", "YouTube bloqueó la descarga. Espera un momento e inténtalo de nuevo."},
      {"[instagram] x: No video formats found; login", "Este post de Instagram no tiene video (solo fotos), o el video no está disponible."},
      {"[instagram] x: login required",
       "Instagram pide sesión. Inicia sesión en Firefox, pulsa «Usar sesión de Firefox», o elige un cookies.txt (extensión «Get cookies.txt LOCALLY»)."},
      {"ERROR: [generic] Unsupported URL: https://a.b/c", "[generic] Unsupported URL: https://a.b/c"},
      {"ERROR: " + std::string(181, 'x'), generic},
      {"ERROR:", ""},
      {"some error: in lower case", generic},
      {"WARNING: x\nERROR:ERROR:WARNING: deep\r\n", "deep"},
      {"ERROR: HTTP Error 429: Too Many Requests", "Se limitaron las descargas. Espera unos segundos y vuelve a intentar."},
      {"ERROR: Private video", "Este video no está disponible."},
  };
  for (auto& c : cases) EXPECT_EQ(download_error_code_text(classify_yt_dlp_error(c.in)), c.out) << c.in.value_or("<none>");
  // This one maps to a fixed code and not to a free text, so the error values themselves are
  // compared.
  EXPECT_EQ(classify_yt_dlp_error("ERROR: ffmpeg not found"), DownloadErrorCode(DownloadErrorCode::Code::FfmpegFailed));
  // A full disk and a used-up quota have different system error numbers but mean the same to the
  // user, so both give one code.
  for (std::string full : {"ERROR: unable to write data: [Errno 28] No space left on device",
                           "ERROR: unable to open for writing: [Errno 122] Disk quota exceeded"})
    EXPECT_EQ(download_error_code_text(classify_yt_dlp_error(full)), "DOWNLOAD_DISK_FULL") << full;
}

TEST(DownloadAddresses, VideoSelector) {
  // Spaces and letter case are ignored, and 4K means a height of 2160. The selector asks for the
  // best video up to that height joined with the best audio, and after the slash falls back to the
  // best single file.
  EXPECT_EQ(video_format_selector(" 4K "), "bv*[height<=2160]+ba/b");
  EXPECT_EQ(video_format_selector("720"), "bv*[height<=720]+ba/b");
  // This spelling sets no height limit, so the result is the same as with no choice at all.
  EXPECT_EQ(video_format_selector("1080p"), "bv*+ba/b");
  EXPECT_EQ(video_format_selector(std::nullopt), "bv*+ba/b");
}

TEST(DownloadMetadata, ReadingAndMerging) {
  // The typed reading is strict: a repeated key fails it, even inside an entry, as do a count
  // written as 12.0 or below zero and any text after the object.
  EXPECT_FALSE(parse_yt_dlp_json(R"({"id":"a","id":"b"})"));
  EXPECT_FALSE(parse_yt_dlp_json(R"({"entries":[{"id":"a","id":"b"}]})"));
  EXPECT_FALSE(parse_yt_dlp_json(R"({"playlist_count":12.0})"));
  EXPECT_FALSE(parse_yt_dlp_json(R"({"playlist_count":-1})"));
  EXPECT_FALSE(parse_yt_dlp_json(R"({"id":"a"} x)"));
  // Unknown keys, null values and spaces around the object are accepted.
  EXPECT_EQ(parse_yt_dlp_json(R"( {"duration":3,"title":null,"x":[1]} )")->duration, 3.0);

  // Each line is read by itself and those that are not JSON are skipped. Later objects win field
  // by field: the title becomes T2, while the id and uploader missing from the second object stay
  // from the first.
  auto m = metadata_from_output("hello\n{\"id\":\"a\",\"title\":\"T\",\"uploader\":\"U\"}\n{\"title\":\"T2\"}\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, "a");
  EXPECT_EQ(m->title, "T2");
  EXPECT_EQ(m->uploader, "U");
  // A number id fails the typed reading; the fallback takes only the title.
  EXPECT_FALSE(metadata_from_output(R"({"id":5})"));
  m = metadata_from_output(R"({"id":5,"title":"T"})");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->id);
  // For a playlist the result is put together from two levels. The second entry, which has a
  // duration, a channel and a thumbnail, is preferred to the first, which has only an id and a
  // title. It supplies the id, and its channel stands in for the uploader, while the title and
  // extractor stay those of the playlist.
  m = metadata_from_output(
      R"({"_type":"playlist","title":"P","extractor":"gen","id":"pl","entries":[{"id":"e1","title":"E1"},{"id":"e2","duration":4,"channel":"C","thumbnail":"t2"}]})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, "e2");
  EXPECT_EQ(m->title, "P");
  EXPECT_EQ(m->uploader, "C");
  EXPECT_EQ(m->duration, 4.0);
  EXPECT_EQ(m->thumbnail, "t2");
  EXPECT_EQ(m->extractor, "gen");
  // The type is compared by letter case, so this is not treated as a playlist and keeps its own
  // id.
  m = metadata_from_output(R"({"_type":"Playlist","id":"own","entries":[{"id":"e"}]})");
  EXPECT_EQ(m->id, "own");
  // With no entry to draw from, the playlist's own values remain.
  m = metadata_from_output(R"({"_type":"playlist","id":"own","duration":9,"entries":[]})");
  EXPECT_EQ(m->duration, 9.0);
}

TEST(DownloadIds, ParseTexts) {
  // Plain, braced and urn forms all come back as one lower-case text with hyphens, so an id can be
  // compared as a string whichever way it was written.
  EXPECT_EQ(*parse_uuid_text("0B0F8C9E4A7B4C419D551F2E3D4C5B6A"), "0b0f8c9e-4a7b-4c41-9d55-1f2e3d4c5b6a");
  EXPECT_EQ(*parse_uuid_text("{0b0f8c9e-4a7b-4c41-9d55-1f2e3d4c5b6a}"), "0b0f8c9e-4a7b-4c41-9d55-1f2e3d4c5b6a");
  EXPECT_EQ(*parse_uuid_text("urn:uuid:0b0f8c9e-4a7b-4c41-9d55-1f2e3d4c5b6a"), "0b0f8c9e-4a7b-4c41-9d55-1f2e3d4c5b6a");
  EXPECT_EQ(parse_uuid_text("abc").error(), "invalid length: found 3");
  EXPECT_EQ(parse_uuid_text("").error(), "invalid length: found 0");
  // The position counts from zero and includes the hyphens: 24 characters come before the last
  // group and 8 valid digits follow, so the first "z" is at 32.
  EXPECT_EQ(parse_uuid_text("0b0f8c9e-4a7b-4c41-9d55-1f2e3d4czzzz").error(), "invalid character: found `z` at 32");
  // The number of groups is checked before their lengths, so two short groups are reported as a
  // wrong count.
  EXPECT_EQ(parse_uuid_text("1234-5678").error(), "invalid group count: expected 5, found 2");
  // Moving one hyphen keeps the total length right, so only the check of each group finds it.
  // Groups are numbered from 0 in the message.
  EXPECT_EQ(parse_uuid_text("0b0f8c9e4-a7b-4c41-9d55-1f2e3d4c5b6a").error(),
            "invalid group length in group 0: expected 8, found 9");
}

TEST(DownloadStart, KindsFromSlugs) {
  EXPECT_EQ(kind_for_slug("download-youtube-mp3"), DownloadKind::MediaAudio);
  EXPECT_EQ(kind_for_slug("download-youtube-mp4"), DownloadKind::MediaVideo);
  EXPECT_EQ(kind_for_slug("download-instagram-mp4"), DownloadKind::MediaVideo);
  // With both formats in the slug, mp3 decides: this is a conversion to audio. A slug with neither
  // falls to Other.
  EXPECT_EQ(kind_for_slug("mp4-mp3"), DownloadKind::MediaAudio);
  EXPECT_EQ(kind_for_slug("download-thing"), DownloadKind::Other);
}

}  // namespace
}  // namespace lumanto::downloads
