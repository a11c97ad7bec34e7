// Platform services, printed as a small report:
//   1. the update download of a 100 MB installer from a loopback peer (fetch,
//      digest, rename), beside `curl -o` plus `sha256sum` of the same file,
//      and the resident memory it adds to the host (the peak, reset before);
//   2. the digest of that file as components and updates hash it, beside
//      `sha256sum` of the same file, taken in turns;
//   3. list_pending_feedback over 1,000 queued rows.
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/database.h"
#include "core/process.h"
#include "core/sha256.h"
#include "feedback_queue/feedback_queue.h"
#include "lib/figure.h"
#include "support/temp_home.h"
#include "support/test_peer.h"
#include "support/update_signing.h"
#include "updater/updater.h"

namespace fs = std::filesystem;
using namespace lumanto;
using Clock = std::chrono::steady_clock;

namespace {

// Fractional milliseconds, so that a query lasting under one millisecond does not round to zero.
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Works on its own copy, so the caller's samples keep their order. The list must not be empty. The
// sample counts here are odd (3, 5 and 21), so index size / 2 is the true middle: 5 / 2 = 2, the
// third of five. An even count would give the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// VmHWM or VmRSS of this process, in MiB.
double status_mib(const char* field) {
  // A line reads like "VmRSS:     2048 kB". stod skips the blanks and stops at the unit, and 2048
  // / 1024 gives 2.0 MiB. The field is passed with its colon; if no line starts with it the result
  // is 0.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
  return 0;
}

// On Linux, writing 5 here sets VmHWM back to the present resident size. The temporary stream
// closes at the end of the statement, so the write is done before the function returns.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// sha256sum prints 64 hex digits and then the file name, so the first 64 characters are the
// digest. A run that could not be made gives an empty string.
std::string sha256_file_hex(const fs::path& p) {
  auto r = core::run_process({.program = "/usr/bin/sha256sum", .args = {p.string()}});
  return r ? r->stdout_text.substr(0, 64) : std::string();
}

}  // namespace

int main() {
  // libsodium must be initialised before its other calls. It returns 0 the first time and 1 when
  // already done; only a negative value is a failure.
  if (sodium_init() < 0) return 1;
  testkit::TempHome home;
  testkit::TempDir work;

  // Decimal megabytes: 100,000,000 bytes, not a whole number of the 1 MiB chunks written below.
  constexpr std::size_t kSize = 100u * 1000 * 1000;
  const fs::path file = work.path() / "LumantoSetup.run";
  {
    std::string chunk(1 << 20, '\0');
    std::ofstream out(file, std::ios::binary);
    // Takes 96 rounds: 95 full chunks make 99,614,720 bytes, and min() cuts the last one to
    // 385,280.
    for (std::size_t done = 0, i = 0; done < kSize; ++i) {
      // The chunk number is the first byte of the seed. With 96 chunks it never wraps past 255, so
      // no two chunks share a seed, and each run of the bench writes the same file.
      std::array<unsigned char, 32> seed{static_cast<unsigned char>(i)};
      randombytes_buf_deterministic(chunk.data(), chunk.size(), seed.data());
      std::size_t n = std::min(chunk.size(), kSize - done);
      out.write(chunk.data(), static_cast<std::streamsize>(n));
      done += n;
    }
  }
  // Taken after the block above has closed the stream, so that buffered bytes are on file. This is
  // the reference for every later check and goes into the manifest.
  const std::string digest = sha256_file_hex(file);

  {
    std::vector<double> ours_hash, theirs_hash;
    for (int run = 0; run < 5; ++run) {
      auto t = Clock::now();
      auto got = core::sha256_file_hex(file);
      ours_hash.push_back(ms_since(t));
      t = Clock::now();
      std::string theirs_digest = sha256_file_hex(file);
      theirs_hash.push_back(ms_since(t));
      // A time counts only if both sides reached the reference digest.
      if (!got || *got != digest || theirs_digest != digest) {
        std::fprintf(stderr, "the digests differ\n");
        return 1;
      }
    }
    const double o = median(ours_hash), p = median(theirs_hash);
    std::printf("SHA-256 of the 100 MB installer: %.0f ms; sha256sum: %.0f ms (%.2fx)\n", o, p, o / p);
    bench::record_figure({.what = "SHA-256 of a 100 MB file", .value = o, .unit = "ms", .target = "<=1.1x",
                          .peer = "sha256sum", .peer_value = p});
  }

  // The peer streams the file from disk, so that its memory is not counted.
  testkit::TestPeer peer(testkit::TestPeer::Scheme::Http);
  peer.server().Get("/LumantoSetup.run", [&](const httplib::Request&, httplib::Response& res) {
    // The provider runs after this handler has returned, so it shares ownership of the stream
    // through its capture.
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    res.set_content_provider(kSize, "application/octet-stream",
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                               // Sends at most 64 KiB a call. httplib calls again with the
                               // advanced offset until kSize bytes have gone out, about 1,526
                               // calls for the whole file.
                               std::vector<char> buf(std::min<size_t>(length, 1 << 16));
                               in->seekg(static_cast<std::streamoff>(offset));
                               in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                               sink.write(buf.data(), static_cast<size_t>(in->gcount()));
                               return true;
                             });
  });
  Json manifest = Json::object();
  manifest["version"] = "1.0.1";
  manifest["channel"] = "stable";
  manifest["platform"] = std::string(platform_api::platform_name());
  manifest["architecture"] = platform_api::machine_architecture();
  manifest["download_url"] = "";  // set once the port is known
  manifest["size_bytes"] = kSize;
  manifest["sha256"] = digest;
  manifest["published_at"] = 1760000000;
  std::string manifest_text;
  // Captures manifest_text by reference: it is still empty here and is filled after start(),
  // before the first check asks for it.
  peer.server().Get("/api/v1/updates/desktop/latest", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(manifest_text, "application/json");
  });
  peer.start();
  manifest["download_url"] = peer.base_url() + "/LumantoSetup.run";
  // Signed last, once the download address is in, because a field changed afterwards would no
  // longer match the signature.
  manifest_text = testkit::sign_manifest(manifest).dump();
  home.set_env("LUMANTO_API_BASE", peer.base_url() + "/api/v1");

  const fs::path curl_out = work.path() / "curl.run";
  std::vector<double> ours, theirs;
  double added_mib = 0;
  for (int run = 0; run < 3; ++run) {
    // A new state for each run, so that every download starts from its own check and an Available
    // status.
    updater::UpdaterState state;
    if (!updater::check_for_update(state) || state.status.get().status != updater::UpdateState::Available) {
      std::fprintf(stderr, "the check offered nothing\n");
      return 1;
    }
    // Read before the peak is reset. The reset brings the peak down to about this size, so the
    // later difference is what the download added: 40 MiB before and a peak of 52 give 12.
    double before = status_mib("VmRSS:");
    reset_peak();
    auto t = Clock::now();
    auto got = updater::download_update(state);
    ours.push_back(ms_since(t));
    // Keeps the worst of the three runs, while the times use the median.
    added_mib = std::max(added_mib, status_mib("VmHWM:") - before);
    // Failure comes in two forms: an error result, or a returned status other than ReadyToInstall
    // that may carry an error code.
    if (!got || got->status != updater::UpdateState::ReadyToInstall) {
      std::fprintf(stderr, "download failed: %s\n", got ? got->error_code.value_or("").c_str() : got.error().display().c_str());
      return 1;
    }

    t = Clock::now();
    auto curl = core::run_process({.program = "/usr/bin/curl", .args = {"-s", "-o", curl_out.string(), manifest["download_url"]}});
    // Inside the timed span, since the updater's own time includes its digest.
    std::string theirs_digest = sha256_file_hex(curl_out);
    theirs.push_back(ms_since(t));
    if (!curl || !curl->success() || theirs_digest != digest) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    fs::remove(curl_out);
  }
  const double ours_ms = median(ours), theirs_ms = median(theirs);
  std::printf("installer download, 100 MB: %.0f ms; curl -o + sha256sum: %.0f ms (%.2fx)\n", ours_ms, theirs_ms,
              ours_ms / theirs_ms);
  std::printf("resident memory added by the download: %.1f MiB\n", added_mib);
  bench::record_figure({.what = "update download of a 100 MB installer", .value = ours_ms, .unit = "ms",
                        .target = "<=1.3x", .peer = "curl -o + sha256sum", .peer_value = theirs_ms});
  bench::record_figure({.what = "resident memory added by the 100 MB download", .value = added_mib, .unit = "MiB",
                        .target = "<32"});

  // 1,000 queued rows, listed newest first.
  {
    // The connection and its statement live only in this block, so they are closed before the
    // listings are timed.
    auto db = core::open_database();
    if (!db) return 1;
    auto insert = db->prepare(
        "INSERT INTO pending_feedback (local_id, payload_json, created_at, retry_count, next_retry_at, status) "
        "VALUES (?1, ?2, ?3, 0, ?3, 'pending')");
    if (!insert) return 1;
    feedback_queue::FeedbackArgs args{.category = "issue", .message = std::string(400, 'x')};
    const std::string payload = feedback_queue::feedback_payload(args, args.message, std::nullopt).dump();
    (void)db->transaction([&]() -> core::Result<void> {
      // One transaction for all the rows spares a commit for each.
      for (int i = 0; i < 1000; ++i) {
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        insert->reset();
        // Pads the number to the 12 digits of a UUID's last group: 42 becomes 000000000042.
        insert->bind(1, "00000000-0000-4000-8000-" + std::string(12 - std::to_string(i).size(), '0') + std::to_string(i))
            .bind(2, payload)
            .bind(3, static_cast<std::int64_t>(1760000000 + i));
        if (auto r = insert->run(); !r) return r;
      }
      return {};
    });
  }
  std::vector<double> lists;
  for (int i = 0; i < 21; ++i) {
    auto t = Clock::now();
    auto rows = feedback_queue::list_pending_feedback();
    lists.push_back(ms_since(t));
    // The result of the filling transaction is discarded, so this count is also what reveals an
    // incomplete fill.
    if (!rows || rows->size() != 1000) {
      std::fprintf(stderr, "list failed\n");
      return 1;
    }
  }
  std::printf("list_pending_feedback, 1,000 rows: %.2f ms (median of 21)\n", median(lists));
  bench::record_figure({.what = "list_pending_feedback over 1,000 rows", .value = median(lists), .unit = "ms",
                        .target = "<20"});
  return 0;
}
