#include "server/workers.hpp"

#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/core.h>

#include "qarn_log/panic.hpp"

namespace qarn_mcp::server {

namespace asio = boost::asio;

constexpr int kWorkerThreads = 2;

struct Workers::Impl {
  asio::io_context context;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep{context.get_executor()};
  std::vector<std::thread> threads;

  void join() {
    keep.reset();
    for (auto& thread : threads)
      if (thread.joinable()) thread.join();
  }
};

Workers::Workers(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workers::Workers(Workers&&) noexcept = default;

Workers::~Workers() {
  if (impl_) impl_->join();
}

qarn_support::Result<Workers, std::string> Workers::start() {
  auto impl = std::make_unique<Impl>();
  try {
    for (int i = 0; i < kWorkerThreads; ++i) {
      impl->threads.push_back(qarn_log::spawn_named("mcp-worker", [context = &impl->context] {
        // A handler that throws ends only its own turn.
        while (!qarn_log::catch_panic("mcp-worker", [context] { context->run(); })) {
        }
      }));
    }
  } catch (const std::system_error& e) {
    impl->join();
    return std::unexpected(e.code().message());
  }
  return Workers(std::move(impl));
}

qarn_support::Result<void, ServeError> Workers::run(Awaitable<qarn_support::Result<void, ServeError>> serving) {
  std::optional<qarn_support::Result<void, ServeError>> outcome;
  asio::co_spawn(impl_->context, std::move(serving),
                 [&outcome](std::exception_ptr thrown, qarn_support::Result<void, ServeError> served) {
                   if (!thrown) {
                     outcome = std::move(served);
                     return;
                   }
                   try {
                     std::rethrow_exception(thrown);
                   } catch (...) {
                     outcome = std::unexpected(ServeError{fmt::format("The MCP server stopped unexpectedly: {}.",
                                                                      qarn_log::current_exception_message())});
                   }
                 });
  impl_->join();
  return std::move(*outcome);
}

}  // namespace qarn_mcp::server
