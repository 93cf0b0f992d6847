// What the agent hand-offs hear of a naming. A naming that gave a speaker a
// person may have carried the name over to other meetings and recorded
// identity changes; agents may already have worked on those meetings under
// the old name, so the hand-offs file correction jobs for them. The naming
// commands call `identity_changed` after every answer or rename, once the
// page has been told of the changed meetings.
//
// The program entry registers the hand-off side as `IdentityChanges`
// (`agents::register_naming_hand_offs`); where none is managed a naming
// hands nothing on. Tests register a fake to see when it is called.
#pragma once

#include "corvane/shell/app.hpp"
#include "qarn_core/naming/answer.hpp"

namespace corvane::commands::agents {

class IdentityChanges {
 public:
  virtual ~IdentityChanges() = default;

  // Starts filing the correction jobs for the identity changes not yet
  // handled, promotes the jobs that became ready and wakes the executor,
  // without waiting for any of it. Returns at once; its failures are only
  // logged.
  virtual void named(const qarn_core::naming::AnswerOutcome::Named& named) = 0;
};

// Acts only on a "named" outcome, and only when the hand-off service runs.
// Returns at once and never reports to its caller.
void identity_changed(App& app, const qarn_core::naming::AnswerOutcome& outcome);

}  // namespace corvane::commands::agents
