/*
 * Runs the connectivity probe against two local HTTP servers, one standing in for the API and one
 * for the public probe addresses, and checks the verdict drawn from their status codes. SetUp
 * points two environment variables at those servers, so a test steers the outcome by storing a
 * status before it calls probe or runs a command. The outcome is then read from the returned
 * snapshot, from the snapshot kept by the Connectivity object, and from the events the host
 * recorded.
 */
#include "app/connectivity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "core/http_client.h"
#include "support/dispatch_fixture.h"
#include "support/test_peer.h"

namespace lumanto {
namespace {

using testkit::TestPeer;

class Connectivity : public ::testing::Test, protected testkit::DispatchFixture {
 protected:
  // Handlers are registered before the servers start, and base_url() is read only afterwards. The
  // API base is given with a trailing slash, yet the tests expect the request path
  // "/api/v1/health", so the code under test must join the two without doubling the slash.
  void SetUp() override {
    testkit::trust_test_peers();
    api_.server().Get("/api/v1/health", [this](const httplib::Request& req, httplib::Response& res) {
      ++health_hits_;
      last_health_path_ = req.path;
      res.status = health_status_;
    });
    probes_.server().Get("/cdn-cgi/trace", [this](const httplib::Request&, httplib::Response& res) {
      res.status = trace_status_;
    });
    probes_.server().Get("/generate_204", [this](const httplib::Request&, httplib::Response& res) {
      res.status = check_status_;
    });
    api_.start();
    probes_.start();
    home.set_env("LUMANTO_API_BASE", api_.base_url() + "/api/v1/");
    home.set_env(app::kProbeBaseEnv, probes_.base_url());
  }
  void TearDown() override { testkit::stop_trusting_test_peers(); }
  app::Connectivity& net() { return *state.connectivity; }

  // The HTTP servers call the handlers on their own threads while a test changes the statuses
  // between probes, hence the atomics.
  TestPeer api_, probes_;
  std::atomic<int> health_status_{200}, trace_status_{200}, check_status_{204}, health_hits_{0};
  std::string last_health_path_;
};

TEST_F(Connectivity, InitialSnapshotIsUnknown) {
  auto r = run("get_connectivity");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.dump(),
            R"({"state":"unknown","checked_at":0,"latency_ms":null,"message":null,"internet_ok":false,"lumanto_api_ok":false})");
}

TEST_F(Connectivity, ProbeVerdicts) {
  struct Case {
    int health, trace, check;
    const char* state;
    const char* message;
    bool internet, api;
  };
  // A 200, 401 or 403 from the API means it is reachable, and that alone proves the internet
  // works: rows one to three are online although both public probes answer 500. When the API
  // fails, one good public probe of the two is enough for service_unavailable. In the last row a
  // redirect from the API and two 404 answers count for nothing, which leaves offline.
  const Case cases[] = {
      {200, 500, 500, "online", nullptr, true, true},
      {401, 500, 500, "online", nullptr, true, true},
      {403, 500, 500, "online", nullptr, true, true},
      {500, 200, 500, "service_unavailable", "Internet disponible, pero Lumanto Server no responde.", true, false},
      {500, 500, 204, "service_unavailable", "Internet disponible, pero Lumanto Server no responde.", true, false},
      {302, 404, 404, "offline", "Sin conexión a internet", false, false},
  };
  for (const auto& c : cases) {
    health_status_ = c.health;
    trace_status_ = c.trace;
    check_status_ = c.check;
    auto s = net().probe(&host);
    Json j = app::to_json(s);
    EXPECT_EQ(j["state"], c.state) << c.health;
    // A null message in the table has to become a JSON null; building a Json from a null char
    // pointer would not do.
    EXPECT_EQ(j["message"], c.message ? Json(c.message) : Json()) << c.health;
    EXPECT_EQ(s.internet_ok, c.internet) << c.health;
    EXPECT_EQ(s.lumanto_api_ok, c.api) << c.health;
    EXPECT_TRUE(s.latency_ms.has_value());
    EXPECT_GT(s.checked_at, 1700000000);
    // The probe also stores what it returns, so a later snapshot() gives the same record without
    // new requests.
    EXPECT_EQ(app::to_json(net().snapshot()), j);
  }
  EXPECT_EQ(last_health_path_, "/api/v1/health");
  // Events add up over the loop: six probes with a host give six events, even where the state
  // repeats, as in the first three rows.
  EXPECT_EQ(host.events_named(app::kConnectivityChangedEvent).size(), std::size(cases));
}

TEST_F(Connectivity, UnreachablePlatformAndProbesIsOffline) {
  home.set_env("LUMANTO_API_BASE", "http://127.0.0.1:" + std::to_string(testkit::closed_loopback_port()) + "/api/v1");
  home.set_env(app::kProbeBaseEnv, "http://127.0.0.1:" + std::to_string(testkit::closed_loopback_port()));
  auto s = net().probe(nullptr);
  EXPECT_EQ(s.state, app::ConnectivityState::Offline);
  // Without a host the probe still returns its verdict but has nowhere to announce it.
  EXPECT_TRUE(host.events().empty());
}

TEST_F(Connectivity, RecheckEmitsCheckingThenTheVerdict) {
  health_status_ = 500;
  // This probe gets no host, so it leaves service_unavailable as the stored snapshot and adds no
  // event to the two counted below.
  net().probe(nullptr);
  health_status_ = 200;
  auto r = run("recheck_connectivity");
  ASSERT_TRUE(r.ok) << r.error();
  auto events = host.events_named(app::kConnectivityChangedEvent);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload["state"], "checking");
  // The checking event changes the state but carries over the message and flags of the previous
  // verdict until the new one is known.
  EXPECT_EQ(events[0].payload["message"], "Internet disponible, pero Lumanto Server no responde.");
  EXPECT_EQ(events[0].payload["internet_ok"], true);
  EXPECT_EQ(events[1].payload["state"], "online");
  EXPECT_EQ(events[1].payload, r.value);
}

TEST_F(Connectivity, MonitorKeepsAFixedRhythm) {
  // It keeps probing, and never faster than its rhythm; a loaded machine may
  // make it slower, so no upper bound on the time.
  net().monitor_loop(host, runtime, std::chrono::milliseconds(200));
  ASSERT_TRUE(host.wait_for(app::kConnectivityChangedEvent, 1));
  auto first = std::chrono::steady_clock::now();
  ASSERT_TRUE(host.wait_for(app::kConnectivityChangedEvent, 4, 20000));
  // From the first to the fourth event there are three gaps of 200 ms, 600 ms in all. The bound of
  // 450 ms leaves room for the first event being noticed late.
  EXPECT_GE(std::chrono::steady_clock::now() - first, std::chrono::milliseconds(450));
}

TEST_F(Connectivity, MonitorStartsOnce) {
  EXPECT_TRUE(net().start_monitor_once(host, runtime));
  EXPECT_FALSE(net().start_monitor_once(host, runtime));
  ASSERT_TRUE(host.wait_for(app::kConnectivityChangedEvent, 1));
  // A second loop would have sent its own first probe, so one hit agrees with the false returned
  // above.
  EXPECT_EQ(health_hits_, 1);
}

TEST_F(Connectivity, BuiltInPublicEndpoints) {
  // With the override removed, the built-in public addresses come back. They are only inspected as
  // text here, and the health address still comes from the API base.
  home.set_env(app::kProbeBaseEnv, std::nullopt);
  auto e = app::probe_endpoints();
  ASSERT_EQ(e.public_urls.size(), 2u);
  EXPECT_EQ(e.public_urls[0].substr(0, 8), "https://");
  EXPECT_TRUE(e.public_urls[0].ends_with("/cdn-cgi/trace"));
  EXPECT_TRUE(e.public_urls[1].ends_with("/generate_204"));
  EXPECT_EQ(e.health_url, api_.base_url() + "/api/v1/health");
}

}  // namespace
}  // namespace lumanto
