// The agent hand-offs as the other command modules see them. The hand-off
// executor registers its handle as managed state while it runs; until then
// none is managed, and a command that would wake it works without it.
#pragma once

namespace corvane::commands::agents {

class ExecutorHandle {
 public:
  virtual ~ExecutorHandle() = default;

  // Wakes the executor's loop now instead of at its next timed pass, so that
  // waiting briefs are tried at once. Returns at once.
  virtual void poke() = 0;
};

}  // namespace corvane::commands::agents
