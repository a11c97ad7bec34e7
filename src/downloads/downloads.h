#pragma once
// Media downloads: what the rest of the host may call.
#include "downloads/job.h"
#include "downloads/naming.h"
#include "downloads/progress.h"
#include "downloads/providers/cookies.h"  // the media cookies' status, pick, capture and removal
#include "downloads/providers/probe.h"    // probe_media_with_ytdlp
#include "downloads/registry.h"
#include "downloads/start.h"
