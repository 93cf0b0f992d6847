// What a library command needs of the shared state: the main database handle
// and the data folder, copied out of the state before the work leaves for
// the blocking pool. Shared by the meeting, organizing and calendar commands.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "corvane/commands/blocking.hpp"
#include "corvane/commands/bridge.hpp"
#include "corvane/state.hpp"
#include "qarn_core/db/db.hpp"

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

// Runs `work(db, data folder)`, which gives the reply, on the blocking pool.
template <class Work>
qarn_core::Awaitable<Reply> reply_on(Library library, Work work) {
  auto run = [library = std::move(library), work = std::move(work)]() -> Reply {
    return work(*library.db, library.data_dir);
  };
  co_return co_await blocking(std::move(run));
}

}  // namespace corvane::commands
