/*
 * Downloads packages from loopback servers and checks the error text, the byte count and digest,
 * the progress reports and what stays on disk. Tests fill a DownloadSpec, change the limit or
 * timeout under test and call download_component_package. A download that fails partway must take
 * its part file with it, which the tests see as an empty folder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "components/downloader.h"
#include "core/http_client.h"
#include "core/sha256.h"
#include "package_builder.h"
#include "support/temp_home.h"
#include "support/test_peer.h"

namespace fs = std::filesystem;
using namespace lumanto;
using namespace lumanto::components;
using namespace std::chrono_literals;

namespace {

// The test servers must be trusted before the first https request, so SetUp does that first and
// TearDown takes it back for the tests that follow.
class Downloader : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  testkit::TestPeer peer;
  void SetUp() override {
    testkit::trust_test_peers();
    // No Content-Length: the body is sent in chunks.
    peer.server().Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      // The number in the route is the size of the body.
      std::size_t total = std::stoul(req.matches[1]);
      res.set_chunked_content_provider("application/octet-stream",
                                       [total](std::size_t offset, httplib::DataSink& sink) {
                                         // The provider is called again with the offset reached so
                                         // far until done() ends the body. For 10000 bytes it
                                         // sends 4096, 4096 and 1808.
                                         if (offset >= total) {
                                           sink.done();
                                           return true;
                                         }
                                         std::string chunk(std::min<std::size_t>(4096, total - offset), 'c');
                                         return sink.write(chunk.data(), chunk.size());
                                       });
    });
    // One byte goes out at once, then nothing for three seconds, and returning false breaks the
    // response off. The client sees a connection that works and then falls silent.
    peer.server().Get("/stall", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
        if (offset > 0) {
          std::this_thread::sleep_for(3s);
          return false;
        }
        return sink.write("x", 1);
      });
    });
    peer.start();
  }
  void TearDown() override { testkit::stop_trusting_test_peers(); }

  DownloadSpec spec(const std::string& route) {
    DownloadSpec s;
    s.url = peer.base_url() + route;
    s.part_path = dir.path() / "pkg.part";
    return s;
  }
  // The part file is the only thing a test puts in this folder, so empty means that no partial
  // download is left.
  bool folder_empty() { return fs::is_empty(dir.path()); }
};

}  // namespace

TEST_F(Downloader, RunningTotalLimitWithoutDeclaredLength) {
  auto s = spec("/chunked/10000");
  // One byte below the body size. With no length declared, only counting the received bytes can
  // catch it.
  s.max_bytes = 9999;
  auto r = download_component_package(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Validación: Límite de descarga excedido");
  EXPECT_TRUE(folder_empty());

  // The limit is inclusive: a body of exactly 10000 bytes passes.
  s.max_bytes = 10000;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;
  // Deliberately half the real size, to show that this number only feeds the progress report here
  // and does not cut or fail the download. The last report is therefore 10000 received of 5000
  // expected.
  s.fallback_size = 5000;
  s.on_chunk = [&](std::uint64_t d, std::uint64_t e) { chunks.emplace_back(d, e); };
  auto ok = download_component_package(s);
  ASSERT_TRUE(ok) << ok.error().display();
  EXPECT_EQ(ok->bytes, 10000u);
  EXPECT_EQ(ok->sha256, core::sha256_hex(std::string(10000, 'c')));
  EXPECT_EQ(fs::file_size(s.part_path), 10000u);
  ASSERT_FALSE(chunks.empty());
  // With no declared length the manifest's size is the expected size.
  EXPECT_EQ(chunks.back(), (std::pair<std::uint64_t, std::uint64_t>{10000, 5000}));
}

TEST_F(Downloader, ExpectedSizeAboveTheLimitFromTheManifest) {
  auto s = spec("/chunked/10000");
  s.max_bytes = 100000;
  // One byte above the limit, though the body itself would fit easily. The expected size alone
  // causes the refusal, with a text different from that of the running total.
  s.fallback_size = 100001;
  auto r = download_component_package(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Validación: Archivo demasiado grande");
  EXPECT_TRUE(folder_empty());
}

TEST_F(Downloader, IdleServerTimesOut) {
  auto s = spec("/stall");
  // Far shorter than the server's three-second pause, so finishing in under three seconds shows
  // that the timeout ended the wait and not the server.
  s.idle_timeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  auto r = download_component_package(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Lectura: tiempo de espera agotado");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(folder_empty());
}

TEST_F(Downloader, TransportFailureAndReasonPhrases) {
  DownloadSpec s;
  // Nothing listens on this port, so the connection itself fails and no HTTP status exists to
  // report.
  s.url = "https://127.0.0.1:" + std::to_string(testkit::closed_loopback_port()) + "/x";
  s.part_path = dir.path() / "pkg.part";
  auto r = download_component_package(s);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("Descarga falló: ")) << r.error().display();
  EXPECT_EQ(core::http::http_reason_phrase(404), "Not Found");
  EXPECT_EQ(core::http::http_reason_phrase(503), "Service Unavailable");
  // 500 MiB, that is 500 * 1024 * 1024 bytes.
  EXPECT_EQ(kMaxDownloadBytes, 524288000u);
}

// A hop to plain http is refused before that server is asked for anything.
TEST_F(Downloader, InsecureHopIsRefusedBeforeItsBytesAreFetched) {
  // Atomic because the handler runs on the server's thread while the test reads the count.
  std::atomic<int> plain_hits{0};
  testkit::TestPeer plain(testkit::TestPeer::Scheme::Http);
  plain.server().Get("/pkg", [&](const httplib::Request&, httplib::Response& res) {
    ++plain_hits;
    res.set_content(std::string(1000, 'p'), "application/octet-stream");
  });
  plain.start();
  // Declared after the plain server because its handler refers to it; being destroyed first, it
  // never outlives what it uses.
  testkit::TestPeer secure;
  secure.server().Get("/pkg", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.base_url() + "/pkg", 302);
  });
  secure.start();
  DownloadSpec s;
  s.url = secure.base_url() + "/pkg";
  s.part_path = dir.path() / "pkg.part";
  auto r = download_component_package(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Descarga falló: insecure redirect");
  // The error alone would also fit a refusal after the request was made; a count of zero shows
  // that the plain server was never asked.
  EXPECT_EQ(plain_hits.load(), 0);
  EXPECT_TRUE(folder_empty());
}
