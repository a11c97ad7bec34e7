// "get_public_image" through the dispatcher: the download panel's thumbnails
// come only through the host, which judges every hop before it connects and
// keeps only image bytes. An HTTPS site on 127.0.0.1 stands for the public
// network (its port is in the loopback switch); a second one, outside the
// switch, stands for the user's network.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "core/base64.h"
#include "support/dispatch_fixture.h"
#include "support/test_peer.h"
#include "webtools/public_image.h"

namespace lumanto::webtools {
namespace {

// The eight signature bytes are real and the rest is filler. That is enough because the type is
// judged by the first bytes and the image is passed on without being decoded.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "rest of a png";

class PublicImage : public ::testing::Test {
 protected:
  // Both peers are shared by the suite. The loopback switch is set last because it needs the port
  // of the running site, and the port of the second peer is left out on purpose, so that it counts
  // as a private destination.
  static void SetUpTestSuite() {
    testkit::trust_test_peers();
    lan = new testkit::TestPeer();
    // Answers any GET with a valid image and counts it. If a request got through, the test would
    // see both a picture and a count above zero.
    lan->server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
      ++lan_requests;
      res.set_content(kPng, "image/png");
    });
    lan->start();
    site = new testkit::TestPeer();
    auto& s = site->server();
    s.Get("/a.png", [](const httplib::Request&, httplib::Response& res) { res.set_content(kPng, "image/png"); });
    // JPEG bytes under a .png name and a PNG content type: the result must follow the bytes, not
    // either label.
    s.Get("/named-jpeg.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("\xFF\xD8\xFF\xE0", 4) + "jfif", "image/png");
    });
    s.Get("/b.svg", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>", "image/svg+xml");
    });
    s.Get("/page.jpg", [](const httplib::Request&, httplib::Response& res) { res.set_content("<html></html>", "image/jpeg"); });
    // The body is over the limit by the length of kPng, 21 bytes. It starts as a proper PNG, so
    // size is the one reason left to refuse it.
    s.Get("/big.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kPng + std::string(kMaxPublicImageBytes, 'x'), "image/png");
    });
    s.Get("/gone.png", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // The first hop is allowed and the second is not, which checks that the destination is judged
    // again after a redirect. The handler reads the address of the other peer when the request
    // arrives, so that peer must outlive the site.
    s.Get("/to-lan.jpg", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(lan->base_url() + "/admin.png", 302);
    });
    s.Get("/to-site.jpg", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/a.png", 302); });
    // Host and port stay the same as the allowed site and only the scheme drops to http, so the
    // refusal comes from the scheme.
    s.Get("/to-http.jpg", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(site->port()) + "/a.png", 302);
    });
    site->start();
    setenv("LUMANTO_WEB_TEST_LOOPBACK_PORTS", std::to_string(site->port()).c_str(), 1);
  }
  // The site goes first because its redirect handler uses the other peer.
  static void TearDownTestSuite() {
    unsetenv("LUMANTO_WEB_TEST_LOOPBACK_PORTS");
    delete site;
    delete lan;
    testkit::stop_trusting_test_peers();
  }

  // Folds success and failure into one string, so that a table row can hold either a data URL or
  // an error text.
  std::string image(const std::string& url) {
    auto r = fx.run("get_public_image", {{"url", url}});
    return r.ok ? r.value.get<std::string>() : "error: " + r.error();
  }

  static inline testkit::TestPeer* site = nullptr;
  static inline testkit::TestPeer* lan = nullptr;
  // Atomic because the handlers run on the server's threads while the test reads the count from
  // its own.
  static inline std::atomic<int> lan_requests{0};
  testkit::DispatchFixture fx;
};

TEST_F(PublicImage, OnlyImagesFromThePublicNetworkComeBack) {
  const std::string png = "data:image/png;base64," + core::base64_encode(kPng);
  struct Case {
    std::string path_or_url, expected;
  };
  const Case cases[] = {
      {"/a.png", png},
      {"/to-site.jpg", png},
      // The type is the bytes'.
      {"/named-jpeg.png", "data:image/jpeg;base64," + core::base64_encode(std::string("\xFF\xD8\xFF\xE0", 4) + "jfif")},
      {"/b.svg", "error: No se pudo cargar la imagen: no es una imagen JPEG, PNG, GIF, WebP ni AVIF"},
      {"/page.jpg", "error: No se pudo cargar la imagen: no es una imagen JPEG, PNG, GIF, WebP ni AVIF"},
      {"/big.png", "error: No se pudo cargar la imagen: supera el límite de 2 MB"},
      {"/gone.png", "error: No se pudo cargar la imagen: HTTP 404"},
      {"/to-lan.jpg", "error: No se pudo cargar la imagen: destino no permitido (red local o privada)"},
      {"/to-http.jpg", "error: No se pudo cargar la imagen: solo se cargan imágenes https"},
      {"http://127.0.0.1:" + std::to_string(site->port()) + "/a.png",
       "error: No se pudo cargar la imagen: solo se cargan imágenes https"},
      {lan->base_url() + "/a.png", "error: No se pudo cargar la imagen: destino no permitido (red local o privada)"},
  };
  for (const Case& c : cases) {
    // Rows that start with a slash are paths on the allowed site. The others are full addresses
    // and go in unchanged.
    const std::string url = c.path_or_url.starts_with("/") ? site->base_url() + c.path_or_url : c.path_or_url;
    EXPECT_EQ(image(url), c.expected) << url;
  }
  // Each refusal came before any connection: the user's network saw nothing.
  EXPECT_EQ(lan_requests, 0);
}

// An ISO media file is told by its brand: with the same "ftyp" box, "avif" is an image and "mp42"
// is nothing. Unknown and empty input give an empty type.
TEST(ImageSniff, TheFirstBytesNameTheType) {
  struct Case {
    std::string bytes;
    std::string_view type;
  };
  // The lengths are spelled out because these samples contain zero bytes, which would end a plain
  // C string. The literals are split after \x1C since the "f" of "ftyp" would otherwise be read as
  // another hex digit.
  const Case cases[] = {
      {std::string("\xFF\xD8\xFF\xDB", 4), "image/jpeg"},
      {kPng, "image/png"},
      {"GIF89a...", "image/gif"},
      {std::string("RIFF\x10\0\0\0" "WEBPVP8 ", 16), "image/webp"},
      {std::string("\0\0\0\x1C" "ftypavif", 12), "image/avif"},
      {std::string("\0\0\0\x1C" "ftypmp42", 12), ""},
      {"<svg>", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sniff_image_type(c.bytes), c.type) << c.bytes;
}

}  // namespace
}  // namespace lumanto::webtools
