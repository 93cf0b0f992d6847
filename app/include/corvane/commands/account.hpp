// The desktop program's side of the account sign-in: the one account client
// of the run (`client_for`, made at the back-end start) behind the managed
// `AccountHandle`, the commands "sign_in_start", "sign_in_poll",
// "sign_in_cancel", "sign_out" and "get_account", the event
// "account://changed" that tells the page about a new account view, and
// opening the sign-in page in the user's browser. The onboarding flag lives
// in the same saved record: `setup_done` and `finish_onboarding` read and set
// it through the client, under its state lock.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/shell/app.hpp"
#include "qarn_account/client.hpp"

namespace corvane::commands::account {

inline constexpr std::string_view kTarget = "corvane::commands::account";
inline constexpr std::string_view kChangedEvent = "account://changed";
inline constexpr std::string_view kNoConnection =
    "Orvek could not start its account connection. Restart Orvek and try again.";

inline constexpr std::string_view kOpener = "xdg-open";
inline constexpr std::string_view kBrowserDidNotOpen = "Orvek could not open your browser.";
inline constexpr std::string_view kForeignPage =
    "Orvek got an unexpected sign-in page and did not open it. Try again later.";

using AccountClient = qarn_account::client::AccountClient;
using AccountView = qarn_account::view::AccountView;

// The account client over a new HTTPS transport; none (logged) when the
// transport cannot be made. Its locks wait on the program's run time.
std::shared_ptr<AccountClient> client_for(const std::filesystem::path& data_dir);

// The managed account state: the client (none when it could not be made at
// start) and the view last noted or sent to the page.
class AccountHandle {
 public:
  explicit AccountHandle(std::shared_ptr<AccountClient> client) : client_(std::move(client)) {}

  const std::shared_ptr<AccountClient>& client() const { return client_; }

  // Keeps the view as the last one; whether it differs from the one before
  // (no view before counts as a change).
  bool note(const AccountView& view);
  // Sends "account://changed" with the view when `note` says it changed; a
  // failed broadcast is only logged.
  void publish(App& app, const AccountView& view);

 private:
  std::shared_ptr<AccountClient> client_;
  std::mutex mutex_;
  std::optional<AccountView> last_;
};

// Opens the address in the user's default browser through `xdg-open` and
// waits for it (so callers run it on the blocking pool); kBrowserDidNotOpen
// when that fails (logged).
qarn_support::Result<void, std::string> open_in_browser(std::string_view address);

// Whether onboarding is finished: true without a handle or a client, when
// the saved record says so, or when the record could not be read (a damaged
// file must not lead the person through onboarding again). May read a file.
bool setup_done(App& app);

// Brings the open-at-login item in line with Restricted mode and call
// detection's start-at-login setting: off in Restricted mode, else, once
// onboarding is finished, on exactly when that setting is on. Gives the state
// asked of the item, none when it was left alone. May read files.
std::optional<bool> align_open_at_login(App& app);

// This module's entries for the command table: `finish_onboarding` and the
// sign-in commands.
std::vector<Command> commands();
// The sign-in commands alone (account_sign_in.cpp).
std::vector<Command> sign_in_commands();

}  // namespace corvane::commands::account
