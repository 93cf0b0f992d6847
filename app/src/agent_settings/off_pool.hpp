// Work of a page command that must not wait on the blocking pool: it runs on
// a thread of its own, and the command resumes on its executor afterwards.
// Applying an approved setting request runs command bodies to their end,
// which post their steps to the pool; a pool thread waiting for them could
// wait on itself once every pool thread does the same.
#pragma once

#include <functional>
#include <memory>

#include "corvane/bridge/bridge.hpp"

namespace corvane::agent_settings {

struct OffPoolWork {
  std::function<commands::Reply()> work;
  commands::Reply reply;
};

// Runs `job->work` on a new thread and stores its reply in `job->reply`; a
// thread that cannot start, or work that throws, leaves the generic sentence
// there. Pass a named shared object, never a temporary callable (g++ 12
// destroys a closure handed to a coroutine twice).
qarn_core::Awaitable<void> run_off_pool(std::shared_ptr<OffPoolWork> job);

}  // namespace corvane::agent_settings
