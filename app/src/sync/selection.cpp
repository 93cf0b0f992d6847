// Choosing what this device syncs, and asking the loop for a cycle now.
#include "corvane/sync/sync_selection.hpp"

#include "corvane/bridge/blocking.hpp"
#include "corvane/sync/sync_overview.hpp"
#include "corvane/sync/sync_setup.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_sync/blob_worker.hpp"
#include "qarn_sync/client.hpp"
#include "sync/control_parts.hpp"

namespace corvane::commands::sync {
namespace {

// The "selection" argument: an object of the four categories, each key once
// (the library's reader also takes an array, which the page never sends).
struct SelectionArg {
  qarn_sync::Selection selection;

  static qarn_support::Result<SelectionArg, std::string> read(std::string_view json_text) {
    if (!json_text.starts_with('{')) return std::unexpected(std::string("expected an object of the four categories"));
    auto read = qarn_sync::Selection::read(json_text);
    if (!read) return std::unexpected(std::move(read.error()));
    return SelectionArg{*read};
  }
};

qarn_core::Awaitable<Reply> sync_set_selection(Call call) {
  auto given = call.record_arg<SelectionArg>("selection");
  if (!given) co_return std::unexpected(std::move(given.error()));
  auto handle = call.state<SyncHandle>();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  auto work = [handle = *handle, selection = given->selection] { return set_selection(*handle, selection); };
  auto saved = co_await blocking(std::move(work));
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  auto building = overview_json(call.app(), std::move(*handle));
  co_return co_await std::move(building);
}

Reply sync_now_command(Call& call) {
  auto handle = call.state<SyncHandle>();
  if (!handle) return std::unexpected(std::move(handle.error()));
  if (auto woken = sync_now(**handle); !woken) return std::unexpected(std::move(woken.error()));
  return json_null();
}

}  // namespace

Said set_selection(SyncHandle& handle, const qarn_sync::Selection& selection) {
  if (auto saved = qarn_sync::selection::set(*handle.db(), selection); !saved)
    return std::unexpected(sync_error(saved.error()));
  // The next cycle and the worker's next pass use the new selection at once.
  handle.poke_running();
  return {};
}

Said sync_now(SyncHandle& handle) {
  // The client is taken under the state lock and woken after it is let go:
  // waking never blocks, and a stored wake-up ends the loop's next wait.
  auto client = handle.running_client();
  if (!client) return std::unexpected(std::string(kNotSetUpYet));
  client->poke();
  return {};
}

std::vector<Command> selection_commands() {
  return {{.name = "sync_set_selection", .mode = Mode::Async, .async = sync_set_selection},
          {.name = "sync_now", .mode = Mode::Immediate, .immediate = sync_now_command}};
}

}  // namespace corvane::commands::sync
