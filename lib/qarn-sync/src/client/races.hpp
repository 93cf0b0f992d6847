// The races every wait of the sync client runs: the awaited thing against
// the cancellation token, and for the long poll and the rests also against a
// poke. The first to finish wins; the others are cancelled and waited for.
#pragma once

#include <optional>
#include <variant>

#include "qarn_support/race_operators.hpp"
#include "qarn_sync/client/waits.hpp"

namespace qarn_sync::client {

// The future's output, or none when the token fired first.
template <class T>
boost::asio::awaitable<std::optional<T>> unless_cancelled(CancelToken token, boost::asio::awaitable<T> future) {
  using namespace qarn_support::race_operators;
  if (token.is_cancelled()) co_return std::nullopt;
  auto cancelled = until_cancelled(token);
  auto won = co_await (std::move(future) || std::move(cancelled));
  if (won.index() == 0) co_return std::move(std::get<0>(won));
  co_return std::nullopt;
}

// Which of the three ended a wait.
enum class Woken { Done, Poked, Cancelled };

// A wait without output against a poke and the token.
inline boost::asio::awaitable<Woken> until_poked_or_cancelled(CancelToken token, Notify& notify,
                                                              boost::asio::awaitable<void> awaited) {
  using namespace qarn_support::race_operators;
  if (token.is_cancelled()) co_return Woken::Cancelled;
  auto poked = notify.wait();
  auto cancelled = until_cancelled(token);
  auto won = co_await (std::move(awaited) || std::move(poked) || std::move(cancelled));
  if (won.index() == 0) co_return Woken::Done;
  if (won.index() == 1) co_return Woken::Poked;
  co_return Woken::Cancelled;
}

}  // namespace qarn_sync::client
