// Handing a naming on to the agent hand-offs (see identity_changed.hpp).
#include "corvane/commands/identity_changed.hpp"

#include <variant>

namespace corvane::commands::agents {

void identity_changed(App& app, const qarn_core::naming::AnswerOutcome& outcome) {
  // A skip, a rejected voice or a refused name records no identity change.
  const auto* named = std::get_if<qarn_core::naming::AnswerOutcome::Named>(&outcome.kind);
  if (named == nullptr) return;
  if (auto hand_offs = app.states().get<IdentityChanges>()) hand_offs->named(*named);
}

}  // namespace corvane::commands::agents
