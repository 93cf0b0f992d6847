// Runs a coroutine to its end on a context of the test's own, for the tests
// of the coroutine helpers.
#pragma once

#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "qarn_support/blocking.hpp"
#include "run_within.hpp"

namespace qarn_support::testing {

template <class T>
T run(Awaitable<T> op) {
  boost::asio::io_context context;
  std::optional<T> out;
  std::exception_ptr thrown;
  boost::asio::co_spawn(context, std::move(op), [&](std::exception_ptr e, T value) {
    thrown = e;
    if (!e) out.emplace(std::move(value));
  });
  qarn_test::run_within(context, "the coroutine");
  if (thrown) std::rethrow_exception(thrown);
  return std::move(*out);
}

}  // namespace qarn_support::testing
