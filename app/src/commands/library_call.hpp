// What a library command needs of the shared state: the main database handle
// and the data folder, copied out of the state before the work leaves for
// the blocking pool, and the clock it reads the time from. Shared by the
// meeting, organizing, calendar, task and follow-up commands.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "corvane/bridge/blocking.hpp"
#include "corvane/bridge/bridge.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/time/clock.hpp"

namespace corvane::commands {

struct Library {
  std::shared_ptr<qarn_core::Db> db;
  std::filesystem::path data_dir;
};

inline qarn_support::Result<Library, std::string> library_of(const Call& call) {
  auto app_state = call.state<state::AppState>();
  if (!app_state) return std::unexpected(std::move(app_state.error()));
  return Library{(*app_state)->db, (*app_state)->data_dir};
}

// The clock whose time a command takes as now: a wall clock registered as
// managed state (the command harness registers a fixed one), else the
// system's.
inline std::shared_ptr<const qarn_core::WallClock> clock_of(const Call& call) {
  if (auto managed = call.app().states().get<qarn_core::WallClock>()) return managed;
  return std::make_shared<qarn_core::SystemClock>();
}

// Runs `work(db, data folder)`, which gives the reply, on the blocking pool.
template <class Work>
qarn_core::Awaitable<Reply> reply_on(Library library, Work work) {
  auto run = [library = std::move(library), work = std::move(work)]() -> Reply {
    return work(*library.db, library.data_dir);
  };
  co_return co_await blocking(std::move(run));
}

// Runs `change(db)`, which gives a view of the changed item with an optional
// `meeting_id`, on the blocking pool and answers the view's JSON
// (`to_json`). When the change succeeded and the item belongs to a meeting,
// that meeting is announced first.
template <class Change>
qarn_core::Awaitable<Reply> announce_changed(App& app, Library library, Change change) {
  auto work = [library = std::move(library), change = std::move(change)]() { return change(*library.db); };
  auto view = co_await blocking(std::move(work));
  if (!view) co_return std::unexpected(std::move(view.error()));
  if (view->meeting_id) events::emit_updated(app, *view->meeting_id);
  co_return to_json(*view);
}

// The command of a state change: reads `id` and `state`, then on the
// blocking pool runs `SetState(db, id, state, now)` with the call's clock as
// `announce_changed` does.
template <auto SetState>
qarn_core::Awaitable<Reply> state_change(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto id = call.string_arg("id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto state = call.string_arg("state");
  if (!state) co_return std::unexpected(std::move(state.error()));
  auto change = [id = std::move(*id), state = std::move(*state), clock = clock_of(call)](const qarn_core::Db& db) {
    return SetState(db, id, state, clock->now_ms());
  };
  co_return co_await announce_changed(call.app(), std::move(*library), std::move(change));
}

}  // namespace corvane::commands
