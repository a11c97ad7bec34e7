#pragma once
// The outside programs of the PDF tools: found through the component manager
// and run through the core's outside-program run, as in every subsystem.
#include <algorithm>
#include <cstdint>

#include "components/components.h"
#include "core/external_run.h"

namespace lumanto::pdf {

using core::ExternalRun;
using core::external_time_limit;
using core::external_time_limit_for;
using core::run_external;
using core::ToolContext;
using components::resolve_component;
using Program = components::ComponentId::Kind;

// Ghostscript's ceiling: a crafted file (a font's character map of billions
// of entries) drives it to gigabytes within seconds, and well-formed pages
// render in bands far below this.
inline std::uint64_t ghostscript_memory_limit() {
  return std::min<std::uint64_t>(core::default_memory_limit(), 2ull << 30);
}

}  // namespace lumanto::pdf
