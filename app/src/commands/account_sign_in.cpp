// The sign-in commands: start (and open the page in the browser), poll,
// cancel, sign out and read the account. The client does the sign-in; these
// decide when the page hears of a new account view and which page may open.
#include <boost/asio/io_context.hpp>

#include "corvane/commands/account.hpp"
#include "corvane/bridge/blocking.hpp"
#include "corvane/shell/runtime.hpp"
#include "qarn_account/address.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/process.hpp"

namespace corvane::commands::account {

std::shared_ptr<AccountClient> client_for(const std::filesystem::path& data_dir) {
  auto transport = qarn_account::transport::HttpTransport::create();
  if (!transport) {
    qarn_log::error(kTarget, "account: cannot start the HTTPS client: NetError {{ text: \"{}\" }}",
                    transport.error().text);
    return nullptr;
  }
  return std::make_shared<AccountClient>(data_dir, std::move(*transport), runtime::context().get_executor());
}

qarn_support::Result<void, std::string> open_in_browser(std::string_view address) {
  // The address is one argument of the opener: no shell ever reads it.
  if (auto opened = qarn_support::run_to_success(kOpener, {std::string(address)}); !opened) {
    qarn_log::warn(kTarget, "account: cannot open the browser: {}", opened.error());
    return std::unexpected(std::string(kBrowserDidNotOpen));
  }
  return {};
}

namespace {

// The handle and its client, or the sentence the command fails with.
qarn_support::Result<std::pair<std::shared_ptr<AccountHandle>, std::shared_ptr<AccountClient>>, std::string>
account_of(const Call& call) {
  auto handle = call.state<AccountHandle>();
  if (!handle) return std::unexpected(std::move(handle.error()));
  std::shared_ptr<AccountClient> client = (*handle)->client();
  if (!client) return std::unexpected(std::string(kNoConnection));
  return std::pair{std::move(*handle), std::move(client)};
}

qarn_core::Awaitable<Reply> sign_in_start(Call call) {
  auto account = account_of(call);
  if (!account) co_return std::unexpected(std::move(account.error()));
  const std::shared_ptr<AccountHandle> handle = account->first;
  const std::shared_ptr<AccountClient> client = account->second;
  auto started = co_await client->start_sign_in();
  if (!started) {
    auto read = [client]() -> qarn_support::Result<AccountView, std::string> { return client->view(); };
    if (auto view = co_await blocking(std::move(read))) handle->publish(call.app(), *view);
    co_return std::unexpected(std::move(started.error()));
  }
  if (!qarn_account::is_our_page(started->url, client->base())) {
    qarn_log::warn(kTarget, "account: refused to open a sign-in page that is not ours");
    client->cancel_sign_in();
    co_return std::unexpected(std::string(kForeignPage));
  }
  // The page carries the code and the address either way, so a browser
  // that does not open is only logged.
  auto open = [url = started->url] { return open_in_browser(url); };
  (void)co_await blocking(std::move(open));
  co_return qarn_account::client::to_json(*started);
}

qarn_core::Awaitable<Reply> sign_in_poll(Call call) {
  auto account = account_of(call);
  if (!account) co_return std::unexpected(std::move(account.error()));
  const std::shared_ptr<AccountHandle> handle = account->first;
  const std::shared_ptr<AccountClient> client = account->second;
  const auto polled = co_await client->poll_sign_in();
  if (polled.status == qarn_account::client::SignInStatus::Done && polled.account)
    handle->publish(call.app(), *polled.account);
  co_return qarn_account::client::to_json(polled);
}

qarn_core::Awaitable<Reply> sign_in_cancel(Call call) {
  auto account = account_of(call);
  if (!account) co_return std::unexpected(std::move(account.error()));
  account->second->cancel_sign_in();
  co_return json_null();
}

qarn_core::Awaitable<Reply> sign_out(Call call) {
  auto account = account_of(call);
  if (!account) co_return std::unexpected(std::move(account.error()));
  const std::shared_ptr<AccountHandle> handle = account->first;
  const std::shared_ptr<AccountClient> client = account->second;
  const AccountView view = co_await client->sign_out();
  handle->publish(call.app(), view);
  co_return qarn_account::view::to_json(view);
}

qarn_core::Awaitable<Reply> get_account(Call call) {
  auto account = account_of(call);
  if (!account) co_return std::unexpected(std::move(account.error()));
  const std::shared_ptr<AccountHandle> handle = account->first;
  const std::shared_ptr<AccountClient> client = account->second;
  auto read = [client]() -> qarn_support::Result<AccountView, std::string> { return client->view(); };
  auto view = co_await blocking(std::move(read));
  if (!view) co_return std::unexpected(std::move(view.error()));
  // The page fetched this view itself: it counts as seen, no event.
  (void)handle->note(*view);
  co_return qarn_account::view::to_json(*view);
}

}  // namespace

std::vector<Command> sign_in_commands() {
  return {
      {.name = "sign_in_start", .mode = Mode::Async, .async = sign_in_start},
      {.name = "sign_in_poll", .mode = Mode::Async, .async = sign_in_poll},
      {.name = "sign_in_cancel", .mode = Mode::Async, .async = sign_in_cancel},
      {.name = "sign_out", .mode = Mode::Async, .async = sign_out},
      {.name = "get_account", .mode = Mode::Async, .async = get_account},
  };
}

}  // namespace corvane::commands::account
