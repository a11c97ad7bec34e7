#pragma once
// The program's picture of the network: a probe of the platform's health
// endpoint with two public endpoints as fallback, a monitor that probes at
// start and then on a fixed 90 s rhythm, and "lumanto://connectivity-changed"
// for every new picture.
#include <atomic>
#include <chrono>
#include <memory>
#include <shared_mutex>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "core/json.h"
#include "core/network_view.h"
#include "core/runtime.h"

namespace lumanto::app {

enum class ConnectivityState { Unknown, Checking, Online, Offline, Limited, CaptivePortalSuspected, ServiceUnavailable };

std::string_view to_string(ConnectivityState state);

struct ConnectivitySnapshot {
  ConnectivityState state = ConnectivityState::Unknown;
  std::int64_t checked_at = 0;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::string> message;
  bool internet_ok = false;
  bool lumanto_api_ok = false;
};

// {state, checked_at, latency_ms, message, internet_ok, lumanto_api_ok}.
Json to_json(const ConnectivitySnapshot& snapshot);

// The picture as the subsystems read it.
core::NetworkView network_view(const ConnectivitySnapshot& snapshot);

inline constexpr std::string_view kConnectivityChangedEvent = "lumanto://connectivity-changed";
inline constexpr std::chrono::seconds kMonitorPeriod{90};
inline constexpr std::chrono::seconds kProbeTimeout{4};
inline constexpr int kProbeMaxRedirects = 3;
// Replaces the scheme and host of both public endpoints (tests point it at a
// loopback peer).
inline constexpr const char* kProbeBaseEnv = "LUMANTO_PROBE_BASE";

struct ProbeEndpoints {
  std::string health_url;
  // In the order they are tried: the CDN trace, then the 204 check.
  std::vector<std::string> public_urls;
};

// Read anew for every probe.
ProbeEndpoints probe_endpoints();

void emit_connectivity_changed(core::Host& host, const ConnectivitySnapshot& snapshot);

// The program's picture of the network and its monitor. The program holds
// one and hands it to the commands that read it; tests build their own.
class Connectivity : public std::enable_shared_from_this<Connectivity> {
 public:
  ConnectivitySnapshot snapshot() const;
  // Runs the probe, stores the verdict, emits it when a host is given.
  ConnectivitySnapshot probe(core::Host* host);
  // State "checking" first (emitted with a host), then the probe.
  ConnectivitySnapshot recheck(core::Host* host);
  // Probes once, then every `period` from the end of that first probe, for as
  // long as the runtime runs. Returns at once; probes run on the blocking pool.
  void monitor_loop(core::Host& host, core::Runtime& runtime, std::chrono::milliseconds period = kMonitorPeriod);
  // Starts the monitor the first time it is called; later calls do nothing.
  // Answers whether this call started it.
  bool start_monitor_once(core::Host& host, core::Runtime& runtime);
  // Called with every verdict a probe stores, on the probing thread, after
  // the picture is stored.
  void on_verdict(std::function<void(const ConnectivitySnapshot&)> listener);

 private:
  void store(const ConnectivitySnapshot& s);

  mutable std::shared_mutex mutex_;
  ConnectivitySnapshot snapshot_;
  std::atomic<bool> monitor_started_{false};
  std::mutex listeners_mutex_;
  std::vector<std::function<void(const ConnectivitySnapshot&)>> listeners_;
};

}  // namespace lumanto::app
