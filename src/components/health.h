#pragma once
// The health test: runs a component's executable with its version flag and
// judges the outcome; pdfium (a library) only has to exist.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "components/models.h"
#include "core/json.h"

namespace lumanto::components {

struct ComponentHealthReport {
  bool healthy = false;
  std::optional<std::string> version;
  std::string message;
};

Json to_json(const ComponentHealthReport& r);

// A hung program must not hold an install job or a command for ever.
inline constexpr std::chrono::seconds kHealthTestTimeout{30};

// Runs the test and judges it; writes nothing. A failed test's message names
// its reason: what the program said, its exit code or signal, or the time-out.
CResult<ComponentHealthReport> probe_component_health(const ComponentId& id, const std::filesystem::path& executable,
                                                      std::chrono::milliseconds time_limit = kHealthTestTimeout);

// The test plus the row update (health, last_verified_at). `record` false
// leaves the table alone: a program found through the user's path or the
// system search must not change a managed row.
CResult<ComponentHealthReport> run_component_health_test(const ComponentId& id,
                                                         const std::filesystem::path& executable,
                                                         bool record = true);

}  // namespace lumanto::components
