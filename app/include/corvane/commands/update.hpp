// The Updates settings' commands: the updater's status, Check now and
// Install now. Each answers the updater's status view.
#pragma once

#include <vector>

#include "corvane/bridge/bridge.hpp"

namespace corvane::commands::update {

// `update_status`: the view, or the start-up view before the updater runs.
Reply update_status(Call& call);
// `check_for_update`: one check the user asked for, then the view.
qarn_core::Awaitable<Reply> check_for_update(Call call);
// `install_update_now`: installs the ready update as soon as nothing records
// or transcribes, without waiting for the user to be away.
qarn_core::Awaitable<Reply> install_update_now(Call call);

std::vector<Command> commands();

}  // namespace corvane::commands::update
