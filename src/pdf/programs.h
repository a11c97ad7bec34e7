#pragma once
// The outside programs of the PDF tools: found through the component manager
// and run through the core's outside-program run, as in every subsystem.
#include "components/verifier.h"
#include "core/external_run.h"

namespace lumanto::pdf {

using core::ExternalRun;
using core::external_time_limit;
using core::external_time_limit_for;
using core::run_external;
using core::ToolContext;
using components::resolve_component;
using Program = components::ComponentId::Kind;

}  // namespace lumanto::pdf
