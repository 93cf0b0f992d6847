// The account state the shell keeps, and the onboarding flag in it. The
// first time the app runs the page leads the person through onboarding;
// other parts ask `setup_done` before they act (the open-at-login item is
// written only after it), and `finish_onboarding` sets the flag in the saved
// account record.
//
// The account sign-in client is not part of the program yet: the back-end
// start registers an `AccountHandle` without one, so onboarding counts as
// finished and `finish_onboarding` says the connection could not start. The
// sign-in's client implements `AccountClient` once it lands, and adds its own
// fields to the record and the view.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/app.hpp"
#include "corvane/commands/bridge.hpp"

namespace qarn_support {
class AsyncLock;
}

namespace corvane::commands::account {

inline constexpr std::string_view kTarget = "corvane::commands::account";
inline constexpr std::string_view kChangedEvent = "account://changed";
inline constexpr std::string_view kNoConnection =
    "Orvek could not start its account connection. Restart Orvek and try again.";

// The saved account record: false in a new one.
struct AccountRecord {
  bool onboarding_done = false;
};

// The account as the page sees it ("account://changed", `finish_onboarding`).
struct AccountView {
  bool onboarding_done = false;
  friend bool operator==(const AccountView&, const AccountView&) = default;
};
std::string to_json(const AccountView& view);

// The account sign-in's client, as the shell uses it. Everything but the lock
// may touch files, so it is called on the blocking pool.
class AccountClient {
 public:
  virtual ~AccountClient() = default;
  // Held (awaited) around a read-change-write of the saved record.
  virtual qarn_support::AsyncLock& state_lock() = 0;
  // The saved record; one that cannot be read gives a signed-out record and
  // marks the state unreadable.
  virtual AccountRecord load() = 0;
  // Writes the record back; a failure is logged by the client, not returned.
  virtual void save(const AccountRecord& record) = 0;
  // The view of the saved record, and of a given one.
  virtual AccountView view() = 0;
  virtual AccountView view_of(const AccountRecord& record) = 0;
  // Whether the last load could not read the saved record.
  virtual bool state_unreadable() = 0;
};

// The managed account state: the client (none when it could not be made at
// start) and the view last published to the page.
class AccountHandle {
 public:
  explicit AccountHandle(std::shared_ptr<AccountClient> client) : client_(std::move(client)) {}

  const std::shared_ptr<AccountClient>& client() const { return client_; }

  // Keeps the view and sends "account://changed" with it when it differs
  // from the last one; a failed broadcast is only logged.
  void publish(App& app, const AccountView& view);

 private:
  std::shared_ptr<AccountClient> client_;
  std::mutex mutex_;
  std::optional<AccountView> last_;
};

// Whether onboarding is finished: true without a handle or a client, when
// the saved record says so, or when the record could not be read (a damaged
// file must not lead the person through onboarding again). May read a file.
bool setup_done(App& app);

// Brings the open-at-login item in line with Restricted mode and call
// detection's start-at-login setting: off in Restricted mode, else, once
// onboarding is finished, on exactly when that setting is on. Gives the state
// asked of the item, none when it was left alone. May read files.
std::optional<bool> align_open_at_login(App& app);

// This module's entries for the command table: `finish_onboarding`.
std::vector<Command> commands();

}  // namespace corvane::commands::account
