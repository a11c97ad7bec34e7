/*
 * Picks the base address of the AI service and checks its scheme before a caller gets it.
 */
#include "core/ai_service.h"

#include <cstdlib>

#include "core/http_client.h"
#include "core/text.h"

#ifndef LUMANTO_AI_BASE_DEFAULT
#define LUMANTO_AI_BASE_DEFAULT "https://api.groq.com"
#endif

namespace lumanto::core {

Result<std::string> chat_completion_base_url() {
  std::string base = LUMANTO_AI_BASE_DEFAULT;
  if (const char* env = std::getenv(kAiBaseEnv); env != nullptr && !trim(env).empty()) base = trim(env);
  while (base.ends_with('/')) base.pop_back();
  // The slash is put back for the check alone; the returned base stays without it.
  if (auto why = http::check_scheme(base + "/", http::SchemePolicy::HttpsOrLoopback))
    return fail(AppError::validation("Dirección del servicio de IA no válida: " + *why));
  return base;
}

}  // namespace lumanto::core
