// The agent-app page's commands: the six agent apps with their connection
// status ("list_agent_clients"), connecting one ("connect_agent_client") and
// disconnecting one ("disconnect_agent_client"); and the one-action set-up
// of Claude Code or Codex for an agent profile ("install_agent_integration").
// Connects, disconnects and installs edit other apps' configuration files
// one at a time under `config_edits`; listing only reads.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "qarn_agent/connect/connector.hpp"
#include "qarn_core/settings/settings.hpp"

namespace corvane::commands::connect {

inline constexpr std::string_view kConnectTarget = "corvane::commands::connect";
inline constexpr std::string_view kNoHome = "The home folder of this account could not be found.";

// The apps connected during this run of the program: Claude Desktop loads a
// new entry only after a restart, which its status then asks for.
class ConnectState {
 public:
  void mark(qarn_agent::connect::Client client, bool on);
  std::vector<qarn_agent::connect::Client> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::set<qarn_agent::connect::Client> marked_;
};

// The one lock every edit of other apps' configuration files by this app
// holds: connects, disconnects and integration installs.
std::mutex& config_edits();

struct Inputs {
  qarn_agent::connect::Host host;
  qarn_agent::connect::Setup setup;
};

// The folder agent apps pass as "--data-dir": the app's data folder when it
// was chosen by CORVANE_DATA_DIR or differs from the default one; none when
// the server would find it by itself.
std::optional<std::filesystem::path> data_dir_for_agents(const std::filesystem::path& data_dir);

// A fresh Host and Setup from the settings and the app's data folder.
Answered<Inputs> inputs(const qarn_core::settings::Settings& settings, const std::filesystem::path& data_dir);

std::vector<Command> commands();

}  // namespace corvane::commands::connect

namespace corvane::commands::agents {

// {"installed", "copyCommand", "message"}.
struct InstallView {
  bool installed = false;
  std::optional<std::string> copy_command;
  std::string message;

  std::string to_json() const;
};

// Sets up the named profile's agent program for the app; runs on the
// blocking pool under `connect::config_edits`.
Answered<InstallView> install_for(const qarn_core::settings::Settings& settings, std::string_view name,
                                  const std::filesystem::path& app_program, const std::filesystem::path& home,
                                  const std::filesystem::path& data_dir);

}  // namespace corvane::commands::agents
