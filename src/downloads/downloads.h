#pragma once
// Media downloads: what the rest of the host may call.
#include "downloads/job.h"
#include "downloads/naming.h"
#include "downloads/progress.h"
#include "downloads/registry.h"
#include "downloads/start.h"
