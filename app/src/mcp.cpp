#include "corvane/mcp.hpp"

#include "corvane/main.hpp"
#include "qarn_mcp/cli.hpp"
#include "qarn_mcp/server/server.hpp"
#include "qarn_mcp/store/store.hpp"

namespace corvane::mcp {

// The server announces itself as this program.
static_assert(qarn_mcp::server::kServerName == "corvane" && qarn_mcp::server::kServerVersion == kVersion);

qarn_mcp::store::CoreStore with_relay_lease(qarn_mcp::store::CoreStore store, const std::filesystem::path&) {
  // This build does not sync, so this device is the only one that can claim a
  // hand-off job: the store keeps the local lease it opened with.
  return store;
}

int main(std::span<const std::string> args) { return qarn_mcp::cli::main_with(args, with_relay_lease); }

}  // namespace corvane::mcp
