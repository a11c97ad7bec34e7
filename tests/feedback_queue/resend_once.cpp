// One resend pass over every pending row with nobody signed in, as a run of
// the program makes when it finds the platform again; the feedback tests
// kill it while the platform holds its post.
#include "core/clock.h"
#include "feedback_queue/feedback_queue.h"

int main() {
  using namespace lumanto;
  platform_api::AccessTokenCache tokens;
  auto pass = feedback_queue::resend_pending_feedback(tokens, core::unix_now(), feedback_queue::ResendScope::All);
  return pass ? 0 : 1;
}
