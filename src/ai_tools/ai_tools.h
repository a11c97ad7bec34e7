#pragma once
// The AI text tools and the AI service key: what the rest of the host may call.
#include "ai_tools/catalogue.h"
#include "ai_tools/chat.h"
#include "ai_tools/key_service.h"
#include "ai_tools/request.h"
