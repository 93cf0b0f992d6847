// The agent-app connection commands (see corvane/commands/connect.hpp): a
// fresh Host and Setup for every command, the connector run on the blocking
// pool, connects and disconnects one at a time under `config_edits`.
#include "corvane/commands/connect.hpp"

#include <fmt/format.h>

#include "corvane/bridge/blocking.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_agent/cli_path.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"

namespace corvane::commands::connect {
namespace {

namespace agent_connect = qarn_agent::connect;
using StatusResult = qarn_support::Result<agent_connect::ClientStatus, std::string>;

// The same folder written with or without a trailing separator.
std::filesystem::path without_trailing_separator(const std::filesystem::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

Answered<agent_connect::Client> client_arg(const Call& call) {
  auto id = call.string_arg("client");
  if (!id) return std::unexpected(std::move(id.error()));
  auto client = agent_connect::client_from_id(qarn_support::trim(*id));
  if (!client) return std::unexpected(std::string(kNotUnderstood));
  return *client;
}

qarn_core::Awaitable<Reply> list_agent_clients(Call call) {
  auto shared = call.state<state::AppState>();
  if (!shared) co_return std::unexpected(std::move(shared.error()));
  auto marks = call.state<ConnectState>();
  if (!marks) co_return std::unexpected(std::move(marks.error()));
  auto work = [settings = (*shared)->settings(), data_dir = (*shared)->data_dir,
               marked = (*marks)->snapshot()]() -> Reply {
    auto got = inputs(settings, data_dir);
    if (!got) return std::unexpected(std::move(got.error()));
    agent_connect::SystemRunner runner;
    const agent_connect::Connector connector(got->host, got->setup, runner);
    return agent_connect::statuses_json(connector.list(marked));
  };
  co_return co_await blocking(std::move(work));
}

// Connects (or disconnects) under the edit lock and answers the status
// taken right after, under the same lock.
qarn_core::Awaitable<Reply> change_connection(Call call, bool connecting) {
  auto shared = call.state<state::AppState>();
  if (!shared) co_return std::unexpected(std::move(shared.error()));
  auto marks = call.state<ConnectState>();
  if (!marks) co_return std::unexpected(std::move(marks.error()));
  auto client = client_arg(call);
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto work = [settings = (*shared)->settings(), data_dir = (*shared)->data_dir, client = *client,
               connecting]() -> StatusResult {
    auto got = inputs(settings, data_dir);
    if (!got) return std::unexpected(std::move(got.error()));
    agent_connect::SystemRunner runner;
    const agent_connect::Connector connector(got->host, got->setup, runner);
    std::lock_guard edits(config_edits());
    auto changed = connecting ? connector.connect(client) : connector.disconnect(client);
    if (!changed) {
      qarn_log::warn(kConnectTarget, "{} {} failed", connecting ? "connect" : "disconnect",
                     agent_connect::client_id(client));
      return std::unexpected(std::move(changed.error()));
    }
    return connector.status(client, connecting);
  };
  auto status = co_await blocking(std::move(work));
  if (!status) co_return std::unexpected(std::move(status.error()));
  (*marks)->mark(*client, connecting);
  co_return agent_connect::status_json(*status);
}

qarn_core::Awaitable<Reply> connect_agent_client(Call call) { return change_connection(std::move(call), true); }
qarn_core::Awaitable<Reply> disconnect_agent_client(Call call) { return change_connection(std::move(call), false); }

qarn_core::Awaitable<Reply> install_agent_integration(Call call) {
  auto shared = call.state<state::AppState>();
  if (!shared) co_return std::unexpected(std::move(shared.error()));
  auto name = call.string_arg("name");
  if (!name) co_return std::unexpected(std::move(name.error()));
  auto work = [settings = (*shared)->settings(), data_dir = (*shared)->data_dir, name = *name]() -> Reply {
    auto program = agent_connect::current_mcp_binary();
    if (!program) return std::unexpected(std::move(program.error()));
    const auto home = qarn_agent::install::default_home();
    if (!home) return std::unexpected(std::string(kNoHome));
    std::lock_guard edits(config_edits());
    auto view = agents::install_for(settings, name, *program, *home, data_dir);
    if (!view) return std::unexpected(std::move(view.error()));
    return view->to_json();
  };
  co_return co_await blocking(std::move(work));
}

}  // namespace

void ConnectState::mark(agent_connect::Client client, bool on) {
  std::lock_guard lock(mutex_);
  if (on) {
    marked_.insert(client);
  } else {
    marked_.erase(client);
  }
}

std::vector<agent_connect::Client> ConnectState::snapshot() const {
  std::lock_guard lock(mutex_);
  return {marked_.begin(), marked_.end()};
}

std::mutex& config_edits() {
  static std::mutex edits;
  return edits;
}

std::optional<std::filesystem::path> data_dir_for_agents(const std::filesystem::path& data_dir) {
  const auto default_dir = qarn_core::paths::default_data_dir();
  if (qarn_core::paths::data_dir_override() || !default_dir) return data_dir;
  if (without_trailing_separator(data_dir) == without_trailing_separator(*default_dir)) return std::nullopt;
  return data_dir;
}

Answered<Inputs> inputs(const qarn_core::settings::Settings& settings, const std::filesystem::path& data_dir) {
  const auto home = qarn_agent::install::default_home();
  if (!home) return std::unexpected(std::string(kNoHome));
  Inputs got{.host = agent_connect::Host::current(*home)};
  got.setup.program = agent_connect::current_mcp_binary();
  got.setup.data_dir = data_dir_for_agents(data_dir);
  got.setup.restricted = settings.work_pc_mode;
  for (const auto& profile : settings.agents) {
    if (!std::holds_alternative<qarn_core::agent_profile::ClaudeCli>(profile.engine)) continue;
    if (profile.cli_path) got.setup.claude_path = profile.cli_path->string();
    break;
  }
  got.setup.agents = settings.agents;
  return got;
}

std::vector<Command> commands() {
  return {
      {.name = "list_agent_clients", .mode = Mode::Async, .async = list_agent_clients},
      {.name = "connect_agent_client", .mode = Mode::Async, .async = connect_agent_client},
      {.name = "disconnect_agent_client", .mode = Mode::Async, .async = disconnect_agent_client},
      {.name = "install_agent_integration", .mode = Mode::Async, .async = install_agent_integration},
  };
}

}  // namespace corvane::commands::connect
