/*
 * Runs a real HTTP or HTTPS server on the loopback address, in a thread of its own, so that client
 * code can be tested over actual sockets. HTTPS peers share one self-signed certificate, made when
 * first needed, and trust_test_peers points OpenSSL's default lookup at it. A test registers its
 * handlers, calls start(), and only then asks for the port or base URL, since the port is 0 until
 * binding. closed_loopback_port serves the opposite case, a connection that should be refused.
 */
#include "support/test_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace lumanto::testkit {

namespace fs = std::filesystem;

namespace {

struct CertFiles {
  fs::path dir, cert, key;
};

void add_ext(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject, as it signs itself. The "hash" key identifier is
  // computed from the subject's public key, so the key must be set before the extensions are
  // added.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("certificate extension");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

// An EC P-256 key and a self-signed certificate for 127.0.0.1, [::1] and localhost.
CertFiles make_certificate() {
  std::string tmpl = (fs::temp_directory_path() / "lumanto-peer-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  CertFiles files{tmpl, fs::path(tmpl) / "cert.pem", fs::path(tmpl) / "key.pem"};

  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("EC key generation failed");
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::time(nullptr)));
  // Starting an hour in the past tolerates small clock differences; the end is 172800 seconds, or
  // two days, ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                             -1, 0);
  X509_set_issuer_name(cert, name);
  // Being marked as a CA that may sign certificates lets this one serve as its own trust anchor.
  add_ext(cert, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_ext(cert, NID_ext_key_usage, "serverAuth");
  add_ext(cert, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
  add_ext(cert, NID_subject_key_identifier, "hash");
  // The signature covers all the fields above, so any change to the certificate must come before
  // it.
  if (X509_sign(cert, key, EVP_sha256()) == 0) throw std::runtime_error("certificate signing failed");

  FILE* f = std::fopen(files.cert.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen(files.key.c_str(), "w");
  // Written without a passphrase, so the server can load it without prompting.
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
  return files;
}

const CertFiles& certificate() {
  // A local static is initialised once even if several threads arrive together, so every HTTPS
  // peer and ca_file() refer to the same certificate.
  static CertFiles files = [] {
    CertFiles made = make_certificate();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(certificate().dir, ec);
    });
    return made;
  }();
  return files;
}

}  // namespace

TestPeer::TestPeer(Scheme scheme) : scheme_(scheme) {
  if (scheme == Scheme::Https) {
    const auto& c = certificate();
    server_ = std::make_unique<httplib::SSLServer>(c.cert.c_str(), c.key.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Catches a certificate or key that failed to load here, not later as a puzzling handshake
  // error.
  if (!server_->is_valid()) throw std::runtime_error("test peer: server setup failed");
}

TestPeer::~TestPeer() { stop(); }

void TestPeer::start() {
  // Bound on the calling thread, so the port is known and a failure can be thrown to the test
  // before the server thread exists.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test peer: bind failed");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits up to about a second (500 times 2 ms) for the listening loop, so that a request or
  // stop() doesn't get ahead of it.
  for (int i = 0; i < 500 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void TestPeer::stop() {
  // After the join the thread is no longer joinable, so a second stop(), such as the destructor's,
  // does nothing, and neither does one without start().
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string TestPeer::base_url() const {
  return std::string(scheme_ == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

const fs::path& TestPeer::ca_file() { return certificate().cert; }

void trust_test_peers() { ::setenv("SSL_CERT_FILE", TestPeer::ca_file().c_str(), 1); }
void stop_trusting_test_peers() { ::unsetenv("SSL_CERT_FILE"); }

int closed_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reports. The socket never
  // listens and is closed before the return.
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The port is stored in network byte order: 8080 read unconverted on a little-endian machine
  // would come out as 36895.
  int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

}  // namespace lumanto::testkit
