/*
 * Tests, removes and reports on the stored AI key. The key itself lives in a file and the outcome
 * of its last test in a database record; the test updates that record, deletion clears both, and
 * ai_availability() reads them back through groq_key_status() without sending a request.
 */
#include "ai_tools/key_service.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "core/ai_service.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/http_client.h"

namespace lumanto::ai_tools {

using core::AppError;
using core::Result;

Result<core::GroqStatus> test_groq_connection(core::http::Client& client, std::chrono::milliseconds timeout) {
  auto key = core::load_groq_key();
  if (!key) return core::fail(key.error());
  // Two levels: the outer result is a failed read, the inner optional a key that was never stored.
  if (!*key) return core::fail(AppError::validation("No hay clave Groq configurada"));
  if (auto checked = core::check_groq_key_text(**key); !checked) return core::fail(checked.error());
  auto base = core::chat_completion_base_url();
  if (!base) return core::fail(base.error());

  core::http::Request request;
  request.method = "GET";
  request.url = *base + std::string(kModelsPath);
  request.headers = {{"Authorization", "Bearer " + **key}};
  request.sensitive_headers = {"Authorization"};
  request.timeout = timeout;
  request.scheme_policy = core::http::SchemePolicy::HttpsOrLoopback;
  request.redirects.same_origin_only = true;
  // Only the status counts; the model list is a few kilobytes.
  request.max_body_bytes = 4 * 1024 * 1024;

  auto response = client.send(request);
  if (!response) return core::fail(AppError::msg("Conexión Groq falló: " + response.error().message));
  const long status = response->status;
  const bool accepted = status >= 200 && status <= 299;
  const bool refused = status == 401 || status == 403;
  if (!accepted && !refused) return core::fail(AppError::msg(fmt::format("Conexión Groq falló: HTTP {}", status)));

  const auto now = core::unix_now();
  auto row = core::read_groq_connection();
  if (!row) return core::fail(row.error());
  // The upsert takes last_four too, so the recorded value is read first and handed back; with no
  // row it is nullopt.
  std::optional<std::string> last_four = *row ? (*row)->last_four : std::nullopt;
  if (auto written = core::upsert_groq_connection(last_four, now, accepted); !written)
    return core::fail(written.error());
  // Reported only after the refusal is recorded, so ai_availability() can show it later.
  if (!accepted) return core::fail(AppError::validation("Groq rechazó la clave (HTTP no exitoso)"));
  return core::groq_key_status();
}

// The file goes first: if that fails, the record stays too.
Result<void> delete_groq_key() {
  auto path = core::groq_key_path();
  if (!path) return core::fail(path.error());
  std::error_code ec;
  // remove() reports nothing for a file that isn't there; anything else would
  // leave the key in use while the card says it is gone.
  std::filesystem::remove(*path, ec);
  if (ec) return core::fail(AppError::io(ec));
  auto db = core::open_database();
  if (!db) return core::fail(db.error());
  auto st = db->prepare("DELETE FROM ai_connection WHERE provider = ?1");
  if (!st) return core::fail(st.error());
  st->bind(1, core::kGroqProvider);
  return st->run();
}

std::string_view ai_availability(const NetworkView& network) {
  if (core::no_internet(network)) return "no_internet";
  auto status = core::groq_key_status();
  // A status that can't be read counts as a missing key.
  if (!status || !status->configured) return "api_key_missing";
  // A recorded test decides before internet_ok is looked at; only an untested key depends on it.
  if (status->last_ok) return *status->last_ok ? "ready" : "api_key_invalid";
  return network.internet_ok ? "ready" : "no_internet";
}

}  // namespace lumanto::ai_tools
