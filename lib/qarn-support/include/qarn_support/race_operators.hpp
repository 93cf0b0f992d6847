// The awaitable operators every race of this program is written with:
// `a || b` (the first to finish wins; the others are cancelled and waited
// for) and `a && b` (all of them, or the first failure). They are Asio's,
// run so that a race's branches take turns.
//
// Asio's own operators start each branch on the awaiting coroutine's
// executor. On a context that several threads run, two branches then finish
// on two threads at once, and the group that joins them is cancelled from
// one while the other frees it. These run the whole race on a strand of its
// own, made on the awaiting coroutine's executor: its branches never run at
// the same time, and every other task keeps all the threads. A strand made
// on a strand also takes turns with the outer one, so a race awaited on a
// strand stays serialised with it.
//
// A file that races says `using namespace qarn_support::race_operators;`
// instead of Asio's namespace. It brings in Asio's coroutine machinery, so
// only the sources that race include it (or a library's private header of
// races), never a public header.
#pragma once

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qarn_support {
namespace detail {

// How a cancellation of the awaiting coroutine reaches its race. Asio's own
// hand-over (co_spawn bound to the caller's slot) queues the cancellation on
// the strand holding a bare pointer into the caller's slot, which the
// caller frees once the race has finished by itself; a cancellation still
// queued then is a use after free. This is shared instead: the caller's
// slot keeps a share, and only the strand reads or changes it.
struct RaceLink {
  boost::asio::cancellation_signal signal;
  bool finished = false;
};

template <class T, class Executor>
boost::asio::awaitable<std::monostate, Executor> as_value(boost::asio::awaitable<T, Executor> race) {
  co_await std::move(race);
  co_return std::monostate{};
}

template <class T, class Executor>
boost::asio::awaitable<T, Executor> race_on_strand(boost::asio::awaitable<T, Executor> race) {
  namespace asio = boost::asio;
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto link = std::make_shared<RaceLink>();
  // Without captures: g++ 12 destroys a closure handed to a coroutine twice.
  auto initiate = [](auto handler, auto strand, std::shared_ptr<RaceLink> link, asio::awaitable<T, Executor> race) {
    // Set while this still owns the caller: once the handler is handed on,
    // another thread may resume the caller.
    if (auto slot = asio::get_associated_cancellation_slot(handler); slot.is_connected())
      slot.assign([strand, link](asio::cancellation_type type) {
        asio::dispatch(strand, [link, type] {
          if (!link->finished) link->signal.emit(type);
        });
      });
    auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    // Started on the strand, so that a cancellation, which comes through
    // the strand after it, finds the race bound to the link.
    asio::post(strand, [strand, link, home, handler = std::move(handler), race = std::move(race)]() mutable {
      auto finish = [link, home, handler = std::move(handler)](std::exception_ptr thrown, T value) mutable {
        link->finished = true;
        asio::dispatch(home, [handler = std::move(handler), thrown, value = std::move(value)]() mutable {
          std::move(handler)(thrown, std::move(value));
        });
      };
      asio::co_spawn(strand, std::move(race), asio::bind_cancellation_slot(link->signal.slot(), std::move(finish)));
    });
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<Executor>&, void(std::exception_ptr, T)>(
      initiate, asio::use_awaitable_t<Executor>{}, strand, link, std::move(race));
}

template <class T, class Executor>
boost::asio::awaitable<T, Executor> on_own_strand(boost::asio::awaitable<T, Executor> race) {
  if constexpr (std::is_void_v<T>) {
    co_await race_on_strand(as_value(std::move(race)));
  } else {
    co_return co_await race_on_strand(std::move(race));
  }
}

}  // namespace detail

namespace race_operators {

template <class T, class U, class Executor>
auto operator||(boost::asio::awaitable<T, Executor> t, boost::asio::awaitable<U, Executor> u) {
  return detail::on_own_strand(boost::asio::experimental::awaitable_operators::operator||(std::move(t), std::move(u)));
}

template <class T, class U, class Executor>
auto operator&&(boost::asio::awaitable<T, Executor> t, boost::asio::awaitable<U, Executor> u) {
  return detail::on_own_strand(boost::asio::experimental::awaitable_operators::operator&&(std::move(t), std::move(u)));
}

}  // namespace race_operators
}  // namespace qarn_support
