#pragma once
// What other subsystems use of the component manager: component ids, the
// resolution of the executable a tool starts, the command that starts an
// outside program, and the install-job map that shutdown reads.
#include "components/manager.h"
#include "components/models.h"
#include "components/verifier.h"
