// Assistants' setting requests in the desktop program: the worker tick that
// the change poller runs after every poll, and the two page commands that
// list ask-first requests and answer one. An assistant asks through
// `corvane mcp`, which only writes a row into `setting_requests`; this
// program applies free requests, hands ask-first ones to the person, applies
// what the person approves through the owning commands, and expires the
// rest. The queue itself is in agent_settings/queue.hpp, the views in
// agent_settings/review.hpp, applying in agent_settings/apply.hpp.
#pragma once

#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/shell/app.hpp"
#include "qarn_core/db/db.hpp"

namespace corvane::agent_settings {

// One pass of the worker, on the change poller's thread with its own
// connection: expires, applies free requests (from the second tick on),
// refreshes receipts and tells the page what changed. Never fails; it logs.
void tick(App& app, const qarn_core::Db& db);

// "list_setting_requests" and "answer_setting_request".
std::vector<commands::Command> commands();

}  // namespace corvane::agent_settings
