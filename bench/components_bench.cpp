// Whole-operation timings of the component manager, printed as a small report:
//   1. installing a 50 MB TGZ from a loopback HTTPS peer through the install
//      pipeline, against the same work by hand (curl, sha256sum, tar -xzf);
//   2. detect_external_tools on this machine.
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "commands/dispatcher.h"
#include "components/builtin_manifest.h"
#include "components/components.h"
#include "components/manifest.h"
#include "core/http_client.h"
#include "core/process.h"
#include "core/runtime.h"
#include "lib/figure.h"
#include "package_builder.h"
#include "program/wiring.h"
#include "support/call.h"
#include "support/temp_home.h"
#include "support/test_peer.h"

namespace fs = std::filesystem;
using namespace lumanto;
using Clock = std::chrono::steady_clock;

namespace {

// Events go nowhere: the desktop layer's cost is not the manager's.
class NullHost : public core::Host {
 public:
  void emit(std::string_view, const Json&) override {}
  bool window_exists(std::string_view) override { return false; }
  core::Result<void> window_show(std::string_view) override { return {}; }
  core::Result<void> window_hide(std::string_view) override { return {}; }
  core::Result<void> window_focus(std::string_view) override { return {}; }
  core::Result<void> window_unminimize(std::string_view) override { return {}; }
  core::Result<void> window_maximize(std::string_view) override { return {}; }
  core::Result<void> window_set_title(std::string_view, std::string_view) override { return {}; }
  core::Result<void> window_close(std::string_view) override { return {}; }
  void exit(int) override {}
  std::vector<std::string> show_file_dialog(const core::DialogRequest&) override { return {}; }
  core::Result<void> open_uri(std::string_view) override { return {}; }
};

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Takes the vector by value, so sorting leaves the caller's samples in the order they were
// measured. Needs at least one sample, since an empty vector has no element 0. With an odd count
// the result is a time that was really measured: 5 samples give index 2, 21 give index 10. An even
// count would give the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  // sodium_init returns 1 when the library is already set up, so only a negative value is a
  // failure. It comes before the first use of libsodium below.
  if (sodium_init() < 0) return 1;
  testkit::TempHome home;
  testkit::TempDir work;
  testkit::trust_test_peers();

  // 50 MB of incompressible data, so the TGZ itself is about 50 MB.
  std::string payload(50 * 1000 * 1000, '\0');
  // The fixed seed gives the same bytes on every start of the benchmark, so figures from different
  // runs time an equal payload.
  randombytes_buf_deterministic(payload.data(), payload.size(), std::array<unsigned char, 32>{1}.data());
  fs::path tgz = work.path() / "bench.tgz";
  // Mode 0755 marks the small script as executable; the random data beside it carries almost all
  // of the size.
  testkit::write_archive(tgz, testkit::ArchiveFormat::Tgz,
                         {{"piper/piper", "#!/bin/sh\necho 'piper bench'\n", testkit::ArchiveItem::Type::File, 0755},
                          {"piper/data.bin", payload}});
  // clear() alone would keep the 50 MB buffer allocated; shrink_to_fit() asks for it to be given
  // back before the timings.
  payload.clear();
  payload.shrink_to_fit();
  // The archive is read once, so the peer answers from memory and not from disk. The size and
  // digest in the manifest below come from this same file and have to match what the peer serves.
  const std::string body = testkit::read_file(tgz);
  const std::string digest = testkit::file_sha256(tgz);

  testkit::TestPeer peer;
  // The handler holds `body` by reference. `body` is declared before `peer` and so is destroyed
  // after it.
  peer.server().Get("/bench.tgz", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  peer.start();
  const std::string url = peer.base_url() + "/bench.tgz";

  testkit::TestSigner signer;
  components::ComponentManifest m;
  m.generated_at = "bench";
  // The id has to stay "piper", since the install_component call below asks for the component by
  // that name.
  m.components = {{"piper", "1", "linux", "x86_64", url, body.size(), digest, std::nullopt, "piper", "tgz", "MIT"}};
  NullHost host;
  core::Runtime runtime;
  program::ProgramState state{runtime};
  // The same signer signs the manifest and supplies the lookup that goes with it, so the two have
  // to be replaced together.
  state.component_jobs->use_manifest(components::ManifestSource{signer.sign(m), signer.lookup()});
  // Declared after the state, host and runtime it is built from, so it is destroyed before them.
  commands::Dispatcher dispatcher(program::build_command_table(state), host, runtime);

  const int runs = 5;
  std::vector<double> ours, by_hand;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    auto r = testkit::call(dispatcher, "install_component", {{"componentId", "piper"}});
    if (!r.ok) {
      std::fprintf(stderr, "install_component: %s\n", r.error().c_str());
      return 1;
    }
    // The command can return while its job still runs, so the clock stops only when no component
    // job is left. The 1 ms sleep keeps the wait from spinning and adds about a millisecond at
    // most to a typical run.
    while (components::running_component_jobs(*state.component_jobs) > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ours.push_back(seconds_since(start));

    fs::path dest = work.path() / ("hand" + std::to_string(i));
    fs::create_directories(dest);
    core::ProcessOptions sh;
    sh.program = "/bin/sh";
    sh.working_dir = work.path();
    // The steps are joined with &&, so the first one that fails ends the chain and its exit code
    // reaches the check below. curl is given the test CA because the peer's certificate comes from
    // no public authority. The digest is computed for its cost and its output dropped.
    sh.args = {"-c", "curl -s --cacert '" + testkit::TestPeer::ca_file().string() + "' -o '" + dest.string() +
                         "/pkg.tgz' '" + url + "' && sha256sum '" + dest.string() + "/pkg.tgz' >/dev/null && tar -xzf '" +
                         dest.string() + "/pkg.tgz' -C '" + dest.string() + "'"};
    // The clock starts after the folder and the command line are ready, and the folder is removed
    // after it has stopped, so only the shell's work is counted.
    start = Clock::now();
    auto hand = core::run_process(sh);
    by_hand.push_back(seconds_since(start));
    // An empty result means the process itself could not be run and carries its own error;
    // otherwise the shell's stderr tells which step failed.
    if (!hand || hand->exit_code != 0) {
      std::fprintf(stderr, "by hand failed: %s\n", hand ? hand->stderr_text.c_str() : hand.error().display().c_str());
      return 1;
    }
    fs::remove_all(dest);
  }
  double a = median(ours), b = median(by_hand);
  // The ratio is our median over the one by hand: 0.90 s against 0.75 s gives 1.20, within the
  // target. A missed target is only printed and leaves the exit code at 0.
  std::printf("install 50 MB TGZ from loopback (median of %d): pipeline %.3f s, by hand %.3f s, ratio %.2f (target <= 1.30)\n",
              runs, a, b, a / b);
  bench::record_figure({.what = "install of a 50 MB TGZ from loopback", .value = a, .unit = "s", .target = "<=1.3x",
                        .peer = "curl, sha256sum and tar -xzf by hand", .peer_value = b});

  // Detection over the real machine (its programs, a fresh database).
  state.component_jobs->use_manifest(components::builtin_manifest_source());
  std::vector<double> detect;
  // The first pass may be slower than the rest. One outlier among 21 samples sorts to the end and
  // hardly moves the median.
  for (int i = 0; i < 21; ++i) {
    auto start = Clock::now();
    auto r = testkit::call(dispatcher, "detect_external_tools");
    detect.push_back(seconds_since(start) * 1000);
    if (!r.ok) {
      std::fprintf(stderr, "detect_external_tools: %s\n", r.error().c_str());
      return 1;
    }
    // Printed after the sample is taken, so writing the report is not timed.
    if (i == 0) std::printf("detect_external_tools: %s\n", r.value.dump().c_str());
  }
  std::printf("detect_external_tools (median of 21): %.2f ms (target < 100 ms)\n", median(detect));
  bench::record_figure({.what = "detect_external_tools (median of 21)", .value = median(detect), .unit = "ms", .target = "<100"});
  testkit::stop_trusting_test_peers();
  return 0;
}
