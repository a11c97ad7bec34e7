#pragma once
// Feedback to the platform: sent at once, or kept in the local queue while the
// platform can't be reached and sent later, oldest first: when the connection
// comes back and when a row's next try comes due. Each row goes out under the
// identity it was written with: the user id is kept beside it (never a token),
// and it waits until that user is signed in again; a row written signed out
// goes without one. A row the platform refuses is kept as "failed" and listed.
#include "feedback_queue/queue_rows.h"  // list_pending_feedback, delete_pending_feedback
#include "feedback_queue/resend.h"      // resend_pending_feedback, next_resend_due, resend_backoff_seconds
#include "feedback_queue/resender.h"    // FeedbackResender
#include "feedback_queue/send.h"        // FeedbackArgs, submit_feedback
