/*
 * Finds out whether the platform and the internet answer, and keeps the verdict for others to
 * read. A probe asks the health URL first and the public ones only if that fails, then stores the
 * snapshot, calls the listeners and emits the event, in that order. The monitor repeats this on
 * the blocking pool with a timer that is armed again after each probe. The snapshot and the
 * listener list have separate locks, and neither is held during a callback or an emit.
 */
#include "app/connectivity.h"

#include <atomic>
#include <cstdlib>
#include <memory>

#include "core/clock.h"
#include "core/http_client.h"
#include "platform_api/platform_api.h"

#ifndef LUMANTO_PROBE_TRACE_HOST
#define LUMANTO_PROBE_TRACE_HOST "www.cloudflare.com"
#endif
#ifndef LUMANTO_PROBE_204_HOST
#define LUMANTO_PROBE_204_HOST "www.google.com"
#endif

namespace lumanto::app {

namespace {

using Clock = std::chrono::steady_clock;

// A failed send gives an empty result. Otherwise the status is handed back unjudged, because the
// caller accepts different codes for the health and the public URLs.
std::optional<long> probe_status(const std::string& url) {
  core::http::Request r;
  r.url = url;
  r.timeout = kProbeTimeout;
  r.redirects.max_redirects = kProbeMaxRedirects;
  // Only the status is used, so a small limit is enough for the body.
  r.max_body_bytes = 64 * 1024;
  auto res = core::http::send(r);
  if (!res) return std::nullopt;
  return res->status;
}

std::uint64_t elapsed_ms(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The monitor's timer and its fixed rhythm; kept alive by its own handlers.
struct Monitor : std::enable_shared_from_this<Monitor> {
  Monitor(std::shared_ptr<Connectivity> c, core::Host& h, core::Runtime& r, std::chrono::milliseconds p)
      : connectivity(std::move(c)), host(h), runtime(r), period(p), timer(r.make_timer()) {}

  // The probe blocks, so it runs on the pool, and the captured handle keeps the monitor alive
  // meanwhile. The timer is armed only after the probe returns, so two probes of one monitor never
  // overlap.
  void probe_then(bool first) {
    auto self = shared_from_this();
    runtime.spawn_blocking([self, first] {
      self->connectivity->probe(&self->host);
      // The rhythm starts at the end of the first probe: if that is at 3 s, the 90 s period puts
      // the ticks at 93 s, 183 s and so on.
      if (first) self->next = Clock::now();
      self->schedule();
    });
  }

  void schedule() {
    // The next tick follows the previous one, not the end of the probe.
    next += period;
    // An absolute time, so probes add no drift: a probe begun at 93 s that takes 8 s still leaves
    // the next tick at 183 s. A time already past fires at once.
    timer.expires_at(next);
    auto self = shared_from_this();
    timer.async_wait([self](const std::error_code& ec) {
      // A cancelled wait reports an error and ends the chain; once no handler holds the monitor,
      // it is released.
      if (!ec) self->probe_then(false);
    });
  }

  std::shared_ptr<Connectivity> connectivity;
  // Held by reference, so host and runtime must outlive the last handler.
  core::Host& host;
  core::Runtime& runtime;
  std::chrono::milliseconds period;
  asio::steady_timer timer;
  Clock::time_point next{};
};

}  // namespace

std::string_view to_string(ConnectivityState s) {
  switch (s) {
    case ConnectivityState::Unknown: return "unknown";
    case ConnectivityState::Checking: return "checking";
    case ConnectivityState::Online: return "online";
    case ConnectivityState::Offline: return "offline";
    case ConnectivityState::Limited: return "limited";
    case ConnectivityState::CaptivePortalSuspected: return "captive_portal_suspected";
    case ConnectivityState::ServiceUnavailable: return "service_unavailable";
  }
  return "unknown";
}

core::NetworkView network_view(const ConnectivitySnapshot& s) {
  return {std::string(to_string(s.state)), s.internet_ok};
}

Json to_json(const ConnectivitySnapshot& s) {
  Json j = Json::object();
  j["state"] = std::string(to_string(s.state));
  j["checked_at"] = s.checked_at;
  j["latency_ms"] = or_null(s.latency_ms);
  j["message"] = or_null(s.message);
  j["internet_ok"] = s.internet_ok;
  j["lumanto_api_ok"] = s.lumanto_api_ok;
  return j;
}

ProbeEndpoints probe_endpoints() {
  ProbeEndpoints e;
  // A base that can't be used has no health to ask: the platform counts as
  // unreachable, never the built-in one in its place.
  if (auto base = platform_api::api_base_url()) {
    // Trailing slashes are cut before the path is added, so a base "host//" gives "host/health".
    std::string b = std::move(*base);
    while (!b.empty() && b.back() == '/') b.pop_back();
    e.health_url = b + "/health";
  }
  const char* probe_base = std::getenv(kProbeBaseEnv);
  // A variable that is set but empty counts as unset.
  if (probe_base != nullptr && *probe_base != '\0') {
    std::string b(probe_base);
    while (!b.empty() && b.back() == '/') b.pop_back();
    e.public_urls = {b + "/cdn-cgi/trace", b + "/generate_204"};
  } else {
    e.public_urls = {std::string("https://") + LUMANTO_PROBE_TRACE_HOST + "/cdn-cgi/trace",
                     std::string("https://") + LUMANTO_PROBE_204_HOST + "/generate_204"};
  }
  return e;
}

ConnectivitySnapshot Connectivity::probe(core::Host* host) {
  const auto start = Clock::now();
  const ProbeEndpoints endpoints = probe_endpoints();
  ConnectivitySnapshot s;

  auto health = endpoints.health_url.empty() ? std::nullopt : probe_status(endpoints.health_url);
  // 401 and 403 count as online too: a server that refuses the caller has still answered.
  if (health && ((*health >= 200 && *health <= 299) || *health == 401 || *health == 403)) {
    s.state = ConnectivityState::Online;
    s.latency_ms = elapsed_ms(start);
    s.internet_ok = true;
    s.lumanto_api_ok = true;
  } else {
    bool answered = false;
    // One 2xx answer is enough and ends the loop, so the second endpoint is asked only when the
    // first fails.
    for (const auto& url : endpoints.public_urls) {
      auto status = probe_status(url);
      if (status && *status >= 200 && *status <= 299) {
        answered = true;
        break;
      }
    }
    // Measured from the start of the whole probe, so the time spent on a failed health request is
    // included.
    s.latency_ms = elapsed_ms(start);
    s.internet_ok = answered;
    if (answered) {
      s.state = ConnectivityState::ServiceUnavailable;
      s.message = "Internet disponible, pero Lumanto Server no responde.";
    } else {
      s.state = ConnectivityState::Offline;
      s.message = "Sin conexión a internet";
    }
  }
  s.checked_at = core::unix_now();
  // Stored before it is emitted, so a receiver that reads the snapshot in response finds it
  // already updated.
  store(s);
  if (host != nullptr) emit_connectivity_changed(*host, s);
  return s;
}

ConnectivitySnapshot Connectivity::recheck(core::Host* host) {
  ConnectivitySnapshot checking;
  {
    std::unique_lock lock(mutex_);
    // Only the state changes; the other fields keep the previous verdict until the probe replaces
    // the whole snapshot.
    snapshot_.state = ConnectivityState::Checking;
    checking = snapshot_;
  }
  // Emitted after the lock is released: an emit may wait on the GUI thread.
  if (host != nullptr) emit_connectivity_changed(*host, checking);
  return probe(host);
}

ConnectivitySnapshot Connectivity::snapshot() const {
  std::shared_lock lock(mutex_);
  return snapshot_;
}

void Connectivity::store(const ConnectivitySnapshot& s) {
  {
    std::unique_lock lock(mutex_);
    snapshot_ = s;
  }
  std::vector<std::function<void(const ConnectivitySnapshot&)>> listeners;
  {
    std::lock_guard lock(listeners_mutex_);
    // Listeners are called from a copy, so one may itself call on_verdict without a deadlock; a
    // listener added that way first hears the next verdict.
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(s);
}

void Connectivity::on_verdict(std::function<void(const ConnectivitySnapshot&)> listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.push_back(std::move(listener));
}

void emit_connectivity_changed(core::Host& host, const ConnectivitySnapshot& snapshot) {
  host.emit(kConnectivityChangedEvent, to_json(snapshot));
}

// shared_from_this throws unless this object is owned by a shared_ptr.
void Connectivity::monitor_loop(core::Host& host, core::Runtime& runtime, std::chrono::milliseconds period) {
  // The monitor keeps this picture alive for as long as its timer runs.
  std::make_shared<Monitor>(shared_from_this(), host, runtime, period)->probe_then(true);
}

bool Connectivity::start_monitor_once(core::Host& host, core::Runtime& runtime) {
  // Only this method sets the flag, so a direct call to monitor_loop doesn't count as started.
  if (monitor_started_.exchange(true)) return false;
  monitor_loop(host, runtime);
  return true;
}

}  // namespace lumanto::app
