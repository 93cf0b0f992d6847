// What the organizing commands' files share: running a change on the
// blocking pool and announcing the meetings it touched, and the entries of
// the selection commands (organize_selection.cpp) and of the export.
#pragma once

#include <string>
#include <vector>

#include "corvane/commands/organize.hpp"
#include "corvane/shell/events.hpp"
#include "library_call.hpp"

namespace corvane::commands::organize {

// Runs `change(db)`, which gives the answer's JSON text or a library error,
// on the blocking pool. When it succeeded, sends "meeting://updated" for each
// of `announced`, in order; a failure sends nothing.
template <class Change>
qarn_core::Awaitable<Reply> change_and_announce(App& app, Library library, Change change,
                                                std::vector<std::string> announced) {
  auto work = [change = std::move(change)](const qarn_core::Db& db, const auto&) -> Reply {
    auto done = change(db);
    if (!done) return std::unexpected(organize_error(done.error()));
    return std::move(*done);
  };
  auto reply = co_await reply_on(std::move(library), std::move(work));
  if (reply)
    for (const auto& id : announced) events::emit_updated(app, id);
  co_return reply;
}

std::vector<Command> selection_commands();
// `export_meeting` (meeting_export.cpp).
std::vector<Command> export_commands();

}  // namespace corvane::commands::organize
