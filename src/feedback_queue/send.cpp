/*
 * Checks a feedback message, builds its JSON payload and posts it; when the platform can't be
 * reached, the payload is stored as a pending row instead. The resend pass later parses that
 * stored text and calls the same `post_feedback` with the row's local id as the key. A refusal on
 * the first post goes back to the caller as an error and stores nothing.
 */
#include "feedback_queue/send.h"

#include "core/database.h"
#include "core/record_reader.h"
#include "core/text.h"
#include "core/uuid.h"
#include "core/version.h"
#include "feedback_queue/resend.h"

namespace lumanto::feedback_queue {

namespace {

// A 2xx answer must carry the UUID the platform gave the feedback.
platform_api::Read<std::string> read_sent_id(const Json& v) {
  if (auto o = core::expect_struct(v, "FeedbackCreated"); !o) return std::unexpected(o.error().text());
  return platform_api::read_uuid_field(v, "id");
}

}  // namespace

platform_api::ApiResult<std::string> post_feedback(const platform_api::PlatformApiClient& client,
                                                   const std::optional<std::string>& token, const Json& payload,
                                                   std::string_view idempotency_key) {
  // Comes before the URL is built, since a base with a problem can't be posted to.
  if (client.base_problem)
    return std::unexpected(platform_api::PlatformApiError::config(*client.base_problem));
  auto request = platform_api::platform_request(client, "POST", client.base_url + "/feedback");
  platform_api::with_json_body(request, payload);
  request.headers.push_back({"Idempotency-Key", std::string(idempotency_key)});
  if (token) platform_api::with_bearer_token(request, *token);
  return platform_api::as_record<std::string>(platform_api::send_platform_request(request), read_sent_id);
}

Json feedback_payload(const FeedbackArgs& a, std::string_view trimmed_message,
                      const std::optional<std::string>& installation_id) {
  Json p = Json::object();
  p["category"] = a.category;
  p["message"] = std::string(trimmed_message);
  p["contact_email"] = or_null(a.contact_email);
  p["want_response"] = or_null(a.want_response);
  p["installation_id"] = or_null(installation_id);
  p["app_version"] = std::string(core::kAppVersion);
  p["platform"] = std::string(platform_api::platform_name());
  p["locale"] = nullptr;
  p["current_screen"] = or_null(a.current_screen);
  p["diagnostics_consent"] = or_null(a.diagnostics_consent);
  // Consent left unset counts as refused: the key is still there, but null.
  if (a.diagnostics_consent.value_or(false))
    p["diagnostics_metadata"] = Json::object({{"architecture", platform_api::machine_architecture()}});
  else
    p["diagnostics_metadata"] = nullptr;
  return p;
}

// Decides two things: whether a first send is stored, and whether a resend pass stops and leaves
// the rest for later.
bool is_queueable_feedback_error(const platform_api::PlatformApiError& e) { return e.unreachable(); }

core::Result<Json> submit_feedback(const platform_api::AccessTokenCache& tokens, const FeedbackArgs& args) {
  std::string_view message = core::trim(args.message);
  // Counted in bytes after trimming, both bounds included: in UTF-8, five "ñ" make 10 bytes and
  // pass, nine "a" do not.
  if (message.size() < kMinMessageBytes || message.size() > kMaxMessageBytes)
    return core::fail(core::AppError::validation("FEEDBACK_INVALID"));
  Json payload = feedback_payload(args, message, std::nullopt);
  // Read once, so that the token posted with and the user id stored below come from the same
  // session even if the user changes during the post.
  const auto session = tokens.session();
  // Made before the first post: a platform that got it but whose answer was
  // lost sees the later resend under the same key.
  std::string local_id = core::uuid_v4();
  auto sent = post_feedback(platform_api::build_platform_client(), session.token, payload, local_id);
  if (sent) return Json::object({{"status", "sent"}, {"id", *sent}});
  if (!is_queueable_feedback_error(sent.error())) return core::fail(core::AppError::msg(sent.error().display()));

  std::int64_t created_at = unix_now();
  auto db = core::open_database();
  if (!db) return core::fail(db.error());
  // Invalid UTF-8 is replaced here; the library's default handler would throw and the feedback
  // would not be stored.
  std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  // `?3` fills both times, so the row itself is due from the second it is created. The 30-second
  // wait after this failed send is not in the row: `FeedbackResender::queued` holds it.
  auto insert = db->prepare(
      "INSERT INTO pending_feedback (local_id, payload_json, created_at, retry_count, next_retry_at, status, "
      "sender_user_id) VALUES (?1, ?2, ?3, 0, ?3, 'pending', ?4)");
  if (!insert) return core::fail(insert.error());
  insert->bind(1, local_id).bind(2, text).bind(3, created_at).bind(4, session.user_id);
  if (auto r = insert->run(); !r) return core::fail(r.error());
  // Queued counts as success: callers tell it from a sent one by `status`, and get `local_id` in
  // place of the platform's `id`.
  Json reply = Json::object();
  reply["status"] = "pending";
  reply["local_id"] = local_id;
  reply["message"] = std::string(kPendingMessage);
  return reply;
}

}  // namespace lumanto::feedback_queue

