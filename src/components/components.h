#pragma once
// What other subsystems and the commands use of the component manager:
// component ids, the resolution of the executable a tool starts
// (verify_component), the command that starts an outside program, the
// install jobs, the listing, the health test and the user's paths.
#include "components/health.h"
#include "components/listing.h"
#include "components/manager.h"
#include "components/models.h"
#include "components/settings_paths.h"
#include "components/verifier.h"
