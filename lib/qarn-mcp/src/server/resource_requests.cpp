// The meeting resource's requests: its store reads run on the blocking pool,
// never on the two threads that read and answer the connection.
#include <fmt/core.h>

#include "qarn_mcp/resources.hpp"
#include "qarn_mcp/server/server.hpp"
#include "qarn_support/blocking.hpp"

namespace qarn_mcp::server {
namespace {

template <class Work>
Awaitable<Answer> on_pool(Work work) {
  auto outcome = co_await qarn_support::blocking(std::move(work));
  if (!outcome)
    co_return std::unexpected(RpcError{-32603, fmt::format("The resource read stopped: {}.", outcome.error().what)});
  auto& result = *outcome;
  if (!result) co_return std::unexpected(RpcError{result.error().code, std::move(result.error().message)});
  co_return std::move(*result);
}

}  // namespace

Awaitable<Answer> McpServer::list_resources() const {
  auto work = [store = store_] { return resources::list(*store); };
  auto answer = on_pool(std::move(work));
  co_return co_await std::move(answer);
}

Awaitable<Answer> McpServer::read_resource(std::string uri) const {
  auto work = [store = store_, uri = std::move(uri)] { return resources::read(*store, uri); };
  auto answer = on_pool(std::move(work));
  co_return co_await std::move(answer);
}

}  // namespace qarn_mcp::server
