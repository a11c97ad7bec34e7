#pragma once
// The resend of queued feedback, one step at a time on the runtime's network
// pool: on a change of the connection to online, on a sign-in, and when the
// next row comes due (a timer of the runtime; no thread waits meanwhile).
#include <future>
#include <memory>

#include "core/runtime.h"
#include "platform_api/platform_api.h"

namespace lumanto::feedback_queue {

class FeedbackResender {
 public:
  // Plans the rows a last run left at once.
  FeedbackResender(std::shared_ptr<platform_api::AccessTokenCache> tokens, core::Runtime& runtime);
  // Nothing asked runs any more; a pass under way ends on its own. The
  // runtime must still be there.
  ~FeedbackResender();
  FeedbackResender(const FeedbackResender&) = delete;
  FeedbackResender& operator=(const FeedbackResender&) = delete;

  // Each call answers a future that is ready once what it asked for is done
  // (at once when it asked for nothing).
  // A new verdict of the connection: a change to online starts a pass.
  std::shared_future<void> connection_changed(bool online);
  // Starts a pass over every pending row now, or right after the running one.
  std::shared_future<void> trigger();
  // A row was queued after a failed send: that send counts as its first try,
  // so the next one waits the first back-off.
  std::shared_future<void> queued();

 private:
  struct Steps;
  std::shared_ptr<Steps> steps_;
};

}  // namespace lumanto::feedback_queue
