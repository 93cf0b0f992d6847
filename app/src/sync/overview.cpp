// The sync overview. Placeholder until the overview lands: the status only.
#include "corvane/commands/sync_overview.hpp"
#include "sync/control_parts.hpp"

namespace corvane::commands::sync {

qarn_core::Awaitable<bool> account_facts(App& /*app*/) { co_return false; }

qarn_core::Awaitable<SyncOverview> overview(std::shared_ptr<SyncHandle> handle, bool signed_in) {
  SyncOverview out;
  auto status = handle->status();
  out.problem = status.error;
  out.cloud.signed_in = signed_in;
  co_return out;
}

qarn_core::Awaitable<std::string> overview_json(App& app, std::shared_ptr<SyncHandle> handle) {
  const bool signed_in = co_await account_facts(app);
  auto built = co_await overview(std::move(handle), signed_in);
  co_return to_json(built);
}

std::vector<Command> overview_commands() { return {}; }

}  // namespace corvane::commands::sync
