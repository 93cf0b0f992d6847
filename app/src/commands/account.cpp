// The account handle, and the onboarding flag: `setup_done`,
// `finish_onboarding` and the open-at-login step both of them feed.
#include "corvane/commands/account.hpp"

#include <algorithm>
#include <iterator>

#include "corvane/bridge/blocking.hpp"
#include "corvane/detect/login.hpp"
#include "corvane/detect/service.hpp"
#include "corvane/shell/events.hpp"
#include "qarn_support/async_lock.hpp"

namespace corvane::commands::account {

bool AccountHandle::note(const AccountView& view) {
  std::lock_guard lock(mutex_);
  const bool changed = last_ != view;
  last_ = view;
  return changed;
}

void AccountHandle::publish(App& app, const AccountView& view) {
  if (note(view)) events::emit(app, kChangedEvent, qarn_account::view::to_json(view));
}

bool setup_done(App& app) {
  auto handle = app.states().get<AccountHandle>();
  if (!handle || !handle->client()) return true;
  const auto& client = handle->client();
  if (client->view().onboarding_done) return true;
  return client->state_unreadable();
}

std::optional<bool> align_open_at_login(App& app) {
  const detect::service::LoginKey key = detect::service::login_key(app);
  std::optional<bool> wanted;
  if (key.restricted) {
    wanted = false;
  } else if (setup_done(app)) {
    wanted = key.start_at_login.value_or(false);
  }
  if (wanted) detect::login::sync(*wanted);
  return wanted;
}

namespace {

qarn_core::Awaitable<Reply> finish_onboarding(Call call) {
  auto handle = call.state<AccountHandle>();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  const std::shared_ptr<AccountClient> client = (*handle)->client();
  if (!client) co_return std::unexpected(std::string(kNoConnection));

  AccountView view;
  {
    auto held = co_await client->state_lock().lock();
    if (!held) co_return std::unexpected(std::string(kSomethingWentWrong));
    // A failed save is the client's to log: this run still shows onboarding
    // as done, and the next start asks the saved record again.
    auto mark_done = [client]() -> qarn_support::Result<AccountView, std::string> {
      qarn_core::account::AccountState record = client->load();
      record.onboarding_done = true;
      client->save(record);
      return client->view_of(record);
    };
    auto marked = co_await blocking(std::move(mark_done));
    if (!marked) co_return std::unexpected(std::move(marked.error()));
    view = *marked;
  }

  App& app = call.app();
  (*handle)->publish(app, view);
  auto align = [&app]() -> qarn_support::Result<std::optional<bool>, std::string> {
    return align_open_at_login(app);
  };
  auto aligned = co_await blocking(std::move(align));
  (void)aligned;  // its failure is logged by `blocking`; the flag is saved either way
  co_return qarn_account::view::to_json(view);
}

}  // namespace

std::vector<Command> commands() {
  std::vector<Command> all = {
      {.name = "finish_onboarding", .mode = Mode::Async, .async = finish_onboarding},
  };
  std::ranges::move(sign_in_commands(), std::back_inserter(all));
  return all;
}

}  // namespace corvane::commands::account
