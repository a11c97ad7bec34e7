#include "platform_api/client.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/test_peer.h"

namespace lumanto {
namespace {

using platform_api::PlatformApiError;
using testkit::TestPeer;

TEST(PlatformApi, BaseUrlRules) {
  testkit::TempHome home;
  testkit::LogCapture logs;
  const std::string builtin = platform_api::builtin_api_base();
  EXPECT_EQ(builtin.substr(0, 8), "https://");
  EXPECT_EQ(builtin.substr(builtin.size() - 7), "/api/v1");

  struct Case {
    std::optional<std::string> base, vite;
    std::string expected;  // the base in use, or the start of why not
    bool refused;
    bool logged = false;  // plain http refused to a host that is not this machine
  };
  const std::string no_use = "La dirección de la plataforma en LUMANTO_API_BASE no se puede usar: ";
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, builtin, false},
      {"http://127.0.0.1:8787/api/v1", std::nullopt, "http://127.0.0.1:8787/api/v1", false},
      {"HTTP://[::1]:9/api", std::nullopt, "HTTP://[::1]:9/api", false},
      {"http://LocalHost/api/v1", std::nullopt, "http://LocalHost/api/v1", false},
      {"http://localhost:8787/api/v1", std::nullopt, "http://localhost:8787/api/v1", false},
      {"http://localhost:8787?x=1", std::nullopt, "http://localhost:8787?x=1", false},
      {"https://staging.example.com/api/v1", std::nullopt, "https://staging.example.com/api/v1", false},
      {std::nullopt, "http://127.0.0.1:5/x", "http://127.0.0.1:5/x", false},
      {"http://api.example.com/api/v1", std::nullopt, no_use + "\"http://api.example.com/api/v1\" usa http", true,
       true},
      {"http://127.0.0.1:1@evil.example/api", std::nullopt, no_use, true, true},
      {"http://localhost:8787@evil.example/api", std::nullopt, no_use, true, true},
      {"http://127.0.0.1:123456/api", std::nullopt, no_use, true, true},
      {"http://127.0.0.1.evil.example/", std::nullopt, no_use, true, true},
      {"http://localhost.evil.example/", std::nullopt, no_use, true, true},
      {"localhost:8787/api/v1", std::nullopt, no_use + "\"localhost:8787/api/v1\" no empieza por https://", true},
      {"", "https://vite.example.com", no_use + "está vacía", true},
      {"\xff\xfe", "https://vite.example.com/api", no_use + "no es texto UTF-8 válido", true},
      {std::nullopt, "ftp://127.0.0.1/x",
       "La dirección de la plataforma en VITE_LUMANTO_API_BASE no se puede usar: \"ftp://127.0.0.1/x\"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base.value_or("(unset)"));
    home.set_env(platform_api::kApiBaseEnv, c.base);
    home.set_env(platform_api::kViteApiBaseEnv, c.vite);
    std::size_t before = logs.count("refusing non-HTTPS LUMANTO_API_BASE in release");
    auto base = platform_api::api_base_url();
    ASSERT_EQ(!base, c.refused);
    if (base) {
      EXPECT_EQ(*base, c.expected);
    } else {
      EXPECT_EQ(base.error().substr(0, c.expected.size()), c.expected) << base.error();
      EXPECT_TRUE(base.error().ends_with(". Corrígela o quítala para usar la plataforma.")) << base.error();
    }
    EXPECT_EQ(logs.count("refusing non-HTTPS LUMANTO_API_BASE in release") - before, c.logged ? 1u : 0u);
    // Never the built-in base in its place.
    auto client = platform_api::build_platform_client();
    EXPECT_EQ(client.base_problem.has_value(), c.refused);
    if (c.refused) {
      EXPECT_TRUE(client.base_url.empty());
      auto call = platform_api::post_json(client, "/auth/login", Json::object());
      ASSERT_FALSE(call);
      EXPECT_EQ(call.error().kind(), PlatformApiError::Kind::Config);
      EXPECT_EQ(call.error().display(), *client.base_problem);
    }
  }
  EXPECT_NE(logs.text().find(" ERROR lumanto_desktop_lib::platform_api::client: refusing"), std::string::npos);
}

class PlatformApiCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::trust_test_peers();
    auto& s = peer_.server();
    s.Post("/api/v1/auth/login", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(R"({"seen":)" + req.body + R"(,"type":")" + req.get_header_value("Content-Type") + R"("})",
                      "application/json");
    });
    s.Get("/api/v1/me", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("Authorization") != "Bearer tok") {
        res.status = 401;
        res.set_content(R"({"code":"AUTH_SESSION_EXPIRED","message":"Sesión caducada","extra":1})", "application/json");
        return;
      }
      res.set_content(R"({"user":"ana"})", "application/json");
    });
    s.Get("/api/v1/html503", [](const httplib::Request&, httplib::Response& res) {
      res.status = 503;
      res.set_content("<html>down</html>", "text/html");
    });
    s.Get("/api/v1/dup", [](const httplib::Request&, httplib::Response& res) {
      res.status = 400;
      res.set_content(R"({"code":"A","code":"B","message":"m"})", "application/json");
    });
    s.Get("/api/v1/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    s.Get("/api/v1/html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html></html>", "text/html");
    });
    s.Get("/api/v1/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      res.set_content("{}", "application/json");
    });
    peer_.start();
    client_ = {peer_.base_url() + "/api/v1", platform_api::kPlatformTimeout};
  }
  void TearDown() override { testkit::stop_trusting_test_peers(); }

  TestPeer peer_;
  platform_api::PlatformApiClient client_;
};

TEST_F(PlatformApiCalls, JsonInJsonOut) {
  auto r = platform_api::post_json(client_, "/auth/login", Json{{"email", "a@b.c"}});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->dump(), R"({"seen":{"email":"a@b.c"},"type":"application/json"})");
  auto me = platform_api::get_json(client_, "/me", std::string("tok"));
  ASSERT_TRUE(me) << me.error().display();
  EXPECT_EQ((*me)["user"], "ana");
}

TEST_F(PlatformApiCalls, ErrorDisplays) {
  struct Case {
    std::string path;
    PlatformApiError::Kind kind;
    std::string display_prefix;
  };
  const std::vector<Case> cases = {
      {"/me", PlatformApiError::Kind::Api, "AUTH_SESSION_EXPIRED: Sesión caducada"},
      {"/html503", PlatformApiError::Kind::Api, "SERVER_UNAVAILABLE: HTTP 503"},
      {"/dup", PlatformApiError::Kind::Api, "SERVER_UNAVAILABLE: HTTP 400"},
      {"/missing", PlatformApiError::Kind::Api, "SERVER_UNAVAILABLE: HTTP 404"},
      {"/empty", PlatformApiError::Kind::Protocol, "protocol: invalid JSON: "},
      {"/html", PlatformApiError::Kind::Protocol, "protocol: invalid JSON: "},
  };
  for (const auto& c : cases) {
    auto r = platform_api::get_json(client_, c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind(), c.kind) << c.path;
    EXPECT_EQ(r.error().display().substr(0, c.display_prefix.size()), c.display_prefix) << r.error().display();
  }
  EXPECT_GT(platform_api::get_json(client_, "/empty").error().display().size(), 25u);
}

TEST_F(PlatformApiCalls, TransportFailuresAreNetworkErrors) {
  platform_api::PlatformApiClient dead{"http://127.0.0.1:" + std::to_string(testkit::closed_loopback_port()), {}};
  dead.timeout = platform_api::kPlatformTimeout;
  auto r = platform_api::get_json(dead, "/health");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), PlatformApiError::Kind::Network);
  EXPECT_EQ(r.error().code(), "SERVER_UNAVAILABLE");
  EXPECT_EQ(r.error().display().substr(0, 20), "SERVER_UNAVAILABLE: ");

  EXPECT_EQ(platform_api::build_platform_client().timeout, std::chrono::seconds(20));
  auto quick = client_;
  quick.timeout = std::chrono::milliseconds(200);
  auto slow = platform_api::get_json(quick, "/slow");
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind(), PlatformApiError::Kind::Network);
}

}  // namespace
}  // namespace lumanto
