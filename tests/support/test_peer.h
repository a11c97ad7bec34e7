#pragma once
// A loopback HTTP(S) peer for tests: cpp-httplib on 127.0.0.1 with a random
// port; the HTTPS form serves a self-signed certificate made for this process.
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace lumanto::testkit {

class TestPeer {
 public:
  enum class Scheme { Http, Https };
  explicit TestPeer(Scheme scheme = Scheme::Https);
  ~TestPeer();
  TestPeer(const TestPeer&) = delete;
  TestPeer& operator=(const TestPeer&) = delete;

  // Register handlers before start().
  httplib::Server& server() { return *server_; }
  void start();
  void stop();
  int port() const { return port_; }
  // "https://127.0.0.1:<port>" (or http).
  std::string base_url() const;

  // The PEM certificate of every HTTPS peer of the process, which is its own
  // trust anchor.
  static const std::filesystem::path& ca_file();

 private:
  Scheme scheme_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// The HTTP client trusts the peers' certificate through SSL_CERT_FILE, as
// OpenSSL's programs do; until the second call, or the end of the process.
void trust_test_peers();
void stop_trusting_test_peers();

// A loopback port with nothing listening on it.
int closed_loopback_port();

}  // namespace lumanto::testkit
