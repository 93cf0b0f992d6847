#include "qarn_core/runtime/runtime.hpp"

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/core.h>

namespace qarn_core::detail {
namespace {

std::string what_of(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

Result<void> drive_to_end(Awaitable<void> op) {
  // A context per call: the calls this serves are rare and short, and a
  // private context cannot be re-entered by a nested call on the same thread.
  std::optional<boost::asio::io_context> context;
  try {
    context.emplace(1);
  } catch (...) {
    return fail(Error::io_message(
        fmt::format("a small runtime for a lease call: {}", what_of(std::current_exception()))));
  }
  std::exception_ptr failure;
  boost::asio::co_spawn(*context, std::move(op), [&failure](std::exception_ptr e) { failure = std::move(e); });
  try {
    context->run();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) return fail(Error::io_message(fmt::format("the lease call ended abnormally: {}", what_of(failure))));
  return {};
}

Error no_result_error() { return Error::io_message("the lease call ended without a result"); }

}  // namespace qarn_core::detail
