#pragma once
// The yt-dlp provider whole: address rules and the arguments every run
// carries, what an executable offers, the media cookies, the metadata and
// address probes, and the download process.
#include "downloads/providers/address_rules.h"
#include "downloads/providers/cookies.h"
#include "downloads/providers/download_process.h"
#include "downloads/providers/features.h"
#include "downloads/providers/probe.h"
