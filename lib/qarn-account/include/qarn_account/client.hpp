// The account client: signs this computer in to the user's account on the
// hosted sync service with a device code confirmed in the browser, and out
// again. It keeps the account token as the sealed secret "account-token"
// (the hosted sync transport reads it from there on its own) and the saved
// account record "account-state", which also carries the shell's onboarding
// flag. One client exists per program run.
//
// Locks: the gate lets one request reach the account server at a time
// (start, poll, sign-out); the state lock is held around every
// read-change-save of the saved record (a finished sign-in, a sign-out, the
// onboarding flag), so none of them undoes another. Gate before state lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "qarn_account/transport/account_transport.hpp"
#include "qarn_account/view.hpp"
#include "qarn_core/account/account_state.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_support/async_lock.hpp"

namespace qarn_account::client {

inline constexpr std::string_view kTarget = "qarn_account::client";
inline constexpr std::string_view kCouldNotStart = "Sign-in could not start. Try again in a minute.";
inline constexpr std::string_view kDidNotFinish = "Sign-in did not finish. Start again.";
inline constexpr std::string_view kNotSaved = "Orvek could not save your sign-in on this computer.";
inline constexpr std::int64_t kSlowDownStepMs = 5'000;
inline constexpr std::int64_t kLongestIntervalMs = 60'000;

// "Orvek could not reach {host}. Check the connection, then try again."
std::string unreachable_sentence();

// The device sign-in in progress.
struct Pending {
  qarn_core::Secret device_code;  // wiped when replaced, cancelled or dropped
  std::int64_t interval_ms = 0;
  std::int64_t next_poll_at = 0;  // no request before this time
  std::int64_t expires_at = 0;
};

struct SignInStart {
  std::string user_code;
  std::string url;
  std::int64_t expires_at = 0;
  std::int64_t interval_ms = 0;
};
std::string to_json(const SignInStart& start);

enum class SignInStatus { Pending, Done, Expired, Denied, Failed, Idle };

struct SignInPoll {
  SignInStatus status = SignInStatus::Idle;
  std::optional<std::string> message;      // "failed" only
  std::optional<view::AccountView> account;  // "done" only
  static SignInPoll failed(std::string message);
};
std::string to_json(const SignInPoll& poll);

class AccountClient {
 public:
  // The gate and the state lock wait on `executor`.
  AccountClient(std::filesystem::path data_dir, std::shared_ptr<transport::Transport> transport,
                const boost::asio::any_io_executor& executor,
                std::shared_ptr<const qarn_core::WallClock> clock = std::make_shared<qarn_core::SystemClock>());

  std::int64_t now() const { return clock_->now_ms(); }
  const std::string& base() const { return base_; }

  // The saved record, or the default one when it cannot be read (logged).
  // These touch files: asynchronous callers run them on the blocking pool.
  qarn_core::account::AccountState load();
  // Refused (logged) while the last load could not read the saved record for
  // a reason other than damage, so a key or disk fault never signs anyone out.
  void save(const qarn_core::account::AccountState& state);
  view::AccountView view();
  view::AccountView view_of(const qarn_core::account::AccountState& state) const { return view::of(state); }
  bool state_unreadable() const { return unreadable_.load(); }
  qarn_support::AsyncLock& state_lock() { return state_lock_; }

  // The token; none when none is stored; the store's error when unreadable.
  qarn_core::SecretResult<std::optional<qarn_core::Secret>> read_token();
  // Unreadable counts as none (logged).
  std::optional<qarn_core::Secret> token();
  void forget_token();

  // The code to show and the page to open, or the sentence for the user.
  qarn_core::Awaitable<qarn_support::Result<SignInStart, std::string>> start_sign_in();
  // One step of the sign-in; asks the server only when a poll is due.
  qarn_core::Awaitable<SignInPoll> poll_sign_in();
  // Works while a poll waits for the server: its answer then changes nothing
  // but a token that arrives, which is still stored.
  void cancel_sign_in();
  qarn_core::Awaitable<view::AccountView> sign_out();

  // None when no answer came; the transport's text stays out of it.
  qarn_core::Awaitable<std::optional<transport::Response>> send(transport::Request request);

 private:
  // The slow-down step: a longer interval and the next poll after it.
  void slow_down(std::int64_t now);
  void drop_pending();
  // Takes the token in: stores it and records the session under the state
  // lock. Runs with the gate held.
  qarn_core::Awaitable<SignInPoll> signed_in(qarn_core::Secret token, std::int64_t now);

  std::filesystem::path data_dir_;
  std::string base_;
  std::shared_ptr<transport::Transport> transport_;
  std::shared_ptr<const qarn_core::WallClock> clock_;
  qarn_support::AsyncLock gate_;
  qarn_support::AsyncLock state_lock_;
  std::mutex pending_mutex_;
  std::optional<Pending> pending_;
  std::atomic<bool> unreadable_ = false;
};

}  // namespace qarn_account::client
