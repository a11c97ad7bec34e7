#pragma once
// The web and SEO tools: what the rest of the host may call.
#include "webtools/tool_request.h"
#include "webtools/public_image.h"
