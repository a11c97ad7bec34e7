// Linked into every test binary that could reach an outside service: the
// platform base, the AI service and the public probes point at a closed loopback port unless a
// test sets them itself, so no test can contact a public address by accident.
#include <cstdlib>
#include <string>

#include "support/test_peer.h"

namespace {
struct OfflineDefaults {
  OfflineDefaults() {
    std::string dead = "http://127.0.0.1:" + std::to_string(lumanto::testkit::closed_loopback_port());
    setenv("LUMANTO_API_BASE", (dead + "/api/v1").c_str(), 1);
    unsetenv("VITE_LUMANTO_API_BASE");
    setenv("LUMANTO_PROBE_BASE", dead.c_str(), 1);
    setenv("LUMANTO_AI_BASE", dead.c_str(), 1);
    unsetenv("GROQ_API_KEY");
  }
} offline_defaults;
}  // namespace
