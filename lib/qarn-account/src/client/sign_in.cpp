// The device sign-in as a small state machine: start, poll until the user
// confirmed in the browser, cancel; and the sign-out.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "json_out.hpp"
#include "qarn_account/client.hpp"
#include "qarn_account/wire.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/blocking.hpp"

namespace qarn_account::client {
namespace {

std::string_view status_word(SignInStatus status) {
  switch (status) {
    case SignInStatus::Pending: return "pending";
    case SignInStatus::Done: return "done";
    case SignInStatus::Expired: return "expired";
    case SignInStatus::Denied: return "denied";
    case SignInStatus::Failed: return "failed";
    case SignInStatus::Idle: return "idle";
  }
  return "idle";
}

SignInPoll answer(SignInStatus status) { return SignInPoll{status, std::nullopt, std::nullopt}; }

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

std::string to_json(const SignInStart& start) {
  return json_out::dump({{"userCode", start.user_code},
                         {"url", start.url},
                         {"expiresAt", start.expires_at},
                         {"intervalMs", start.interval_ms}});
}

SignInPoll SignInPoll::failed(std::string message) {
  return SignInPoll{SignInStatus::Failed, std::move(message), std::nullopt};
}

std::string to_json(const SignInPoll& poll) {
  nlohmann::ordered_json out;
  out["status"] = status_word(poll.status);
  out["message"] = poll.message ? nlohmann::ordered_json(*poll.message) : nlohmann::ordered_json(nullptr);
  out["account"] = poll.account ? view::as_json(*poll.account) : nlohmann::ordered_json(nullptr);
  return json_out::dump(out);
}

qarn_core::Awaitable<std::optional<transport::Response>> AccountClient::send(transport::Request request) {
  auto sent = co_await transport_->send(std::move(request));
  if (!sent) co_return std::nullopt;
  co_return std::move(*sent);
}

qarn_core::Awaitable<qarn_support::Result<SignInStart, std::string>> AccountClient::start_sign_in() {
  auto gate = co_await gate_.lock();
  if (!gate) co_return std::unexpected(std::string(kCouldNotStart));
  auto request = wire::device_code_req(base_);
  auto asked = co_await send(std::move(request));
  if (!asked) co_return std::unexpected(unreachable_sentence());
  auto started = wire::parse_device_code(*asked, base_);
  if (!started) {
    qarn_log::warn(kTarget, "account: device sign-in did not start: {}", started.error());
    co_return std::unexpected(std::string(kCouldNotStart));
  }
  const std::int64_t now = this->now();
  const auto interval_ms = static_cast<std::int64_t>(started->interval) * 1000;
  const std::int64_t expires_at = now + static_cast<std::int64_t>(started->expires_in) * 1000;
  {
    std::lock_guard lock(pending_mutex_);
    // Assigning over an earlier sign-in wipes its code.
    pending_ = Pending{qarn_core::Secret(started->device_code), interval_ms, now + interval_ms, expires_at};
  }
  co_return SignInStart{std::move(started->user_code), std::move(started->url), expires_at, interval_ms};
}

void AccountClient::drop_pending() {
  std::lock_guard lock(pending_mutex_);
  pending_.reset();
}

void AccountClient::cancel_sign_in() { drop_pending(); }

void AccountClient::slow_down(std::int64_t now) {
  std::lock_guard lock(pending_mutex_);
  if (!pending_) return;
  pending_->interval_ms = std::min(pending_->interval_ms + kSlowDownStepMs, kLongestIntervalMs);
  pending_->next_poll_at = now + pending_->interval_ms;
}

qarn_core::Awaitable<SignInPoll> AccountClient::poll_sign_in() {
  auto gate = co_await gate_.lock();
  if (!gate) co_return answer(SignInStatus::Pending);
  const std::int64_t now = this->now();
  std::optional<qarn_core::Secret> code;
  {
    std::lock_guard lock(pending_mutex_);
    if (!pending_) co_return answer(SignInStatus::Idle);
    if (now >= pending_->expires_at) {
      pending_.reset();
      co_return answer(SignInStatus::Expired);
    }
    if (now < pending_->next_poll_at) co_return answer(SignInStatus::Pending);
    code.emplace(pending_->device_code.text());
  }
  auto request = wire::device_token_req(base_, code->text());
  code.reset();
  auto asked = co_await send(std::move(request));
  if (!asked) {
    // An unreachable server slows the polling down; the sign-in stays
    // pending until it expires.
    slow_down(now);
    co_return answer(SignInStatus::Pending);
  }
  wire::TokenPoll outcome = wire::parse_device_token(*asked);
  // The answer's text may hold the token; only the secret text keeps it.
  sodium_memzero(asked->body.data(), asked->body.size());
  if (auto* token = std::get_if<wire::poll::Token>(&outcome)) {
    drop_pending();
    auto storing = signed_in(std::move(token->token), now);
    co_return co_await std::move(storing);
  }
  co_return std::visit(
      Overloaded{
          [&](const wire::poll::Pending&) {
            std::lock_guard lock(pending_mutex_);
            if (pending_) pending_->next_poll_at = now + pending_->interval_ms;
            return answer(SignInStatus::Pending);
          },
          [&](const wire::poll::SlowDown&) {
            slow_down(now);
            return answer(SignInStatus::Pending);
          },
          [&](const wire::poll::Expired&) {
            drop_pending();
            return answer(SignInStatus::Expired);
          },
          [&](const wire::poll::Denied&) {
            drop_pending();
            return answer(SignInStatus::Denied);
          },
          [&](const wire::poll::Failed& failed) {
            qarn_log::warn(kTarget, "account: device sign-in failed: {}", failed.text);
            drop_pending();
            return SignInPoll::failed(std::string(kDidNotFinish));
          },
          [&](const wire::poll::Token&) { return answer(SignInStatus::Pending); },
      },
      outcome);
}

qarn_core::Awaitable<SignInPoll> AccountClient::signed_in(qarn_core::Secret token, std::int64_t now) {
  auto shared_token = std::make_shared<qarn_core::Secret>(std::move(token));
  auto store = [this, shared_token] {
    return qarn_core::secrets::set(data_dir_, qarn_core::account::kTokenSecret, shared_token->text()).has_value();
  };
  auto stored = co_await qarn_support::blocking(std::move(store));
  shared_token.reset();
  if (!stored || !*stored) co_return SignInPoll::failed(std::string(kNotSaved));

  auto held = co_await state_lock_.lock();
  if (!held) co_return SignInPoll::failed(std::string(kNotSaved));
  auto record = [this, now] {
    qarn_core::account::AccountState state = load();
    state.session = qarn_core::account::Session{"", now};
    save(state);
    return view();
  };
  auto recorded = co_await qarn_support::blocking(std::move(record));
  // The token is stored: the sign-in has happened even when the record
  // could not be written, and the view says what is saved.
  if (!recorded) co_return SignInPoll{SignInStatus::Done, std::nullopt, view::AccountView{}};
  co_return SignInPoll{SignInStatus::Done, std::nullopt, *recorded};
}

qarn_core::Awaitable<view::AccountView> AccountClient::sign_out() {
  auto gate = co_await gate_.lock();
  auto read = [this] { return token(); };
  auto stored = co_await qarn_support::blocking(std::move(read));
  if (stored && *stored) {
    auto request = wire::sign_out_req(base_, (*stored)->text());
    stored->reset();
    (void)co_await send(std::move(request));
  }
  // Whatever the server answered, and even when the stored token could not
  // be read, this computer forgets it.
  auto forget = [this] { forget_token(); };
  (void)co_await qarn_support::blocking(std::move(forget));

  auto held = co_await state_lock_.lock();
  auto record = [this] {
    qarn_core::account::AccountState state = load();
    state.session.reset();
    save(state);
    return view_of(state);
  };
  auto recorded = co_await qarn_support::blocking(std::move(record));
  if (!recorded) co_return view::AccountView{};
  co_return *recorded;
}

}  // namespace qarn_account::client
