#include <chrono>
#include <csignal>
#include <cstdio>

#include <fmt/core.h>

#include "qarn_core/library/paths.hpp"
#include "qarn_mcp/cli.hpp"
#include "qarn_mcp/server/server.hpp"
#include "server/workers.hpp"

namespace qarn_mcp::cli {
namespace {

constexpr int kServed = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;
constexpr std::chrono::seconds kSettingApplyWait{6};

int fail_with(int code, std::string_view line) {
  fmt::print(stderr, "{}\n", line);
  return code;
}

}  // namespace

int main_with(std::span<const std::string> args, const StoreHook& hook) {
  auto line = parse_args(args);
  if (!line) return fail_with(kUsageError, line.error());

  std::optional<std::filesystem::path> data_dir =
      line->data_dir ? std::optional<std::filesystem::path>(*line->data_dir) : qarn_core::paths::default_data_dir();
  if (!data_dir) return fail_with(kUsageError, "The app data folder could not be found. Pass --data-dir <dir>.");

  auto opened = store::CoreStore::open(*data_dir);
  if (!opened)
    return fail_with(kFailed, fmt::format("The meeting database in {} could not be opened: {}.", data_dir->string(),
                                          opened.error().message()));
  store::CoreStore core = std::move(*opened);
  if (line->claim) core = std::move(core).with_claim(*line->claim);
  // A free setting request waits this long for the desktop program's change
  // poller (every 2 seconds) to apply it, so the agent usually hears "Done".
  // The wait holds a blocking worker; an agent has at most five open
  // requests, so at most five waits, and the pool of eight keeps room for
  // its other calls.
  core = std::move(core).with_apply_wait(kSettingApplyWait);
  core = hook(std::move(core), *data_dir);
  const std::string agent = line->agent.value_or(std::string(kDefaultAgent));

  auto workers = server::Workers::start();
  if (!workers) return fail_with(kFailed, fmt::format("The MCP server could not start: {}.", workers.error()));

  // An agent that stops reading must fail a write, not end the process
  // unannounced: its going away is a normal end.
  std::signal(SIGPIPE, SIG_IGN);
  auto shared = std::make_shared<const store::CoreStore>(std::move(core));
  auto served = workers->run(server::serve_stdio(std::move(shared), agent));
  if (!served) return fail_with(kFailed, served.error().message);
  return kServed;
}

}  // namespace qarn_mcp::cli
