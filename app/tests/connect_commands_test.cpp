// The agent-app connection commands and the integration install through the
// real command table, with the home folder, the agent apps' folders and the
// data folder override pointed at temporary folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "agent_test_app.hpp"
#include "corvane/commands/connect.hpp"
#include "file_text.hpp"
#include "lib/qarn-core/tests/env_guard.hpp"
#include "qarn_agent/connect/json_edit.hpp"
#include "qarn_agent/connect/safe_edit.hpp"
#include "qarn_core/library/paths.hpp"

namespace corvane::testing::connect_commands_test {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using qarn_core::testing::EnvGuard;
using qarn_test::file_text;

void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string this_program() { return fs::read_symlink("/proc/self/exe").string(); }

class ConnectCommands : public AgentTestApp {
 protected:
  void SetUp() override {
    AgentTestApp::SetUp();
    if (HasFatalFailure()) return;
    app_.states().manage(std::make_shared<commands::connect::ConnectState>());
    // The app's data folder is the override, so entries carry it.
    data_override_ = std::make_unique<EnvGuard>("CORVANE_DATA_DIR", dir_.path().string());
  }

  fs::path home(const fs::path& relative = {}) const { return relative.empty() ? home_.path() : home_ / relative; }

  nlohmann::ordered_json status_of(std::string_view id) {
    for (const auto& status : value("list_agent_clients", json::object())) {
      if (status["client"] == id) return status;
    }
    ADD_FAILURE() << "no status for " << id;
    return {};
  }

  void set_settings(const std::function<void(qarn_core::settings::Settings&)>& change) {
    std::lock_guard lock(state_->settings_cell->mutex);
    change(state_->settings_cell->value);
  }

  // A `claude` on PATH that records its arguments, one a line, and succeeds.
  fs::path fake_claude() {
    const fs::path program = home_ / "bin" / "claude";
    write_text(program, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >>\"" + (home_ / "claude.argv").string() +
                            "\"\nexit 0\n");
    ::chmod(program.c_str(), 0755);
    return program;
  }

  TempDir home_;
  EnvGuard home_env_{"HOME", home_.path().string()};
  EnvGuard xdg_{"XDG_CONFIG_HOME", (home_.path() / "xdg").string()};
  EnvGuard claude_dir_{"CLAUDE_CONFIG_DIR", std::nullopt};
  EnvGuard codex_home_{"CODEX_HOME", std::nullopt};
  EnvGuard path_{"PATH", (home_.path() / "bin").string() + ":/usr/bin:/bin"};
  std::unique_ptr<EnvGuard> data_override_;
};

TEST_F(ConnectCommands, AnEmptyHomeListsSixAppsNotInstalled) {
  const auto list = value("list_agent_clients", json::object());
  ASSERT_EQ(list.size(), 6u);
  std::vector<std::string> ids;
  for (const auto& status : list) {
    ids.push_back(status["client"]);
    EXPECT_EQ(status["state"], "not_installed");
    EXPECT_TRUE(status["snippet"].is_string());
    EXPECT_EQ(status["canEdit"], false);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"claude_code", "claude_desktop", "codex", "cursor", "vscode", "windsurf"}));
  std::vector<std::string> keys;
  for (const auto& [key, ignored] : list[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"client", "name", "state", "configPath", "serverName", "agentName",
                                            "canEdit", "canDisconnect", "reason", "snippet", "snippetKind", "note",
                                            "preferCopy"}));

  fs::create_directories(home(".cursor"));
  EXPECT_EQ(status_of("cursor")["state"], "not_connected");
  write_text(home(".cursor/mcp.json"), "{\"mcpServers\": {},}");
  const auto broken = status_of("cursor");
  EXPECT_THAT(broken["reason"].get<std::string>(), HasSubstr("could not be read safely"));
  EXPECT_EQ(broken["canEdit"], false);
  EXPECT_EQ(broken["canDisconnect"], false);
  EXPECT_EQ(file_text(home(".cursor/mcp.json")), "{\"mcpServers\": {},}");
}

TEST_F(ConnectCommands, ConnectingWritesEntriesAndMarksClaudeDesktop) {
  fs::create_directories(home(".cursor"));
  const auto cursor = value("connect_agent_client", {{"client", "cursor"}});
  EXPECT_EQ(cursor["state"], "connected");
  EXPECT_EQ(file_text(home(".cursor/mcp.json")),
            "{\n  \"mcpServers\": {\n    \"orvek\": {\n      \"command\": " + qarn_agent::connect::json_str(this_program()) +
                ",\n      \"args\": [\"mcp\", \"--agent\", \"Cursor\", \"--data-dir\", " +
                qarn_agent::connect::json_str(dir_.path().string()) + "]\n    }\n  }\n}\n");
  EXPECT_THAT(cursor["snippet"].get<std::string>(), HasSubstr("\"--data-dir\""));

  fs::create_directories(home("xdg/Claude"));
  const auto desktop = value("connect_agent_client", {{"client", "claude_desktop"}});
  EXPECT_EQ(desktop["state"], "needs_restart");
  EXPECT_EQ(desktop["note"], "Quit and reopen Claude Desktop to load it.");
  EXPECT_EQ(status_of("claude_desktop")["state"], "needs_restart");
  EXPECT_EQ(value("disconnect_agent_client", {{"client", "claude_desktop"}})["state"], "not_connected");
  EXPECT_EQ(status_of("claude_desktop")["state"], "not_connected");

  fs::create_directories(home(".codex"));
  EXPECT_EQ(value("connect_agent_client", {{"client", " codex "}})["state"], "connected");
  EXPECT_EQ(refused("connect_agent_client", {{"client", "Codex"}}), "That request could not be understood.");
}

TEST_F(ConnectCommands, DevinDesktopWritesOnlyTheFileWithoutTheEntry) {
  fs::create_directories(home(".codeium/windsurf"));
  fs::create_directories(home(".config/devin"));
  value("connect_agent_client", {{"client", "windsurf"}});
  const std::string both = file_text(home(".config/devin/mcp_config.json"));
  fs::remove(home(".codeium/windsurf/mcp_config.json"));
  EXPECT_EQ(status_of("windsurf")["state"], "outdated");
  EXPECT_EQ(value("connect_agent_client", {{"client", "windsurf"}})["state"], "connected");
  EXPECT_EQ(file_text(home(".config/devin/mcp_config.json")), both);
  EXPECT_EQ(file_text(home(".codeium/windsurf/mcp_config.json")), both);
}

TEST_F(ConnectCommands, ClaudeCodeRegistersThroughItsProgramOnce) {
  fake_claude();
  write_text(home(".claude.json"), "{\"numStartups\": 1}\n");
  value("connect_agent_client", {{"client", "claude_code"}});
  EXPECT_EQ(file_text(home("claude.argv")), "mcp\nadd\n--scope\nuser\norvek\n--\n" + this_program() +
                                                "\nmcp\n--agent\nClaude Code\n--data-dir\n" + dir_.path().string() +
                                                "\n");
  EXPECT_EQ(file_text(home(".claude.json.orvek-backup")), "{\"numStartups\": 1}\n");

  // An entry already there is edited in place; nothing runs.
  fs::remove(home("claude.argv"));
  write_text(home(".claude.json"), "{\"mcpServers\": {\"orvek\": {\"command\": \"/old\", \"args\": []}}}\n");
  EXPECT_EQ(value("connect_agent_client", {{"client", "claude_code"}})["state"], "connected");
  EXPECT_FALSE(fs::exists(home("claude.argv")));

  // Restricted mode starts no program even for a new entry.
  write_text(home(".claude.json"), "{}\n");
  set_settings([](auto& settings) { settings.work_pc_mode = true; });
  const auto restricted = value("connect_agent_client", {{"client", "claude_code"}});
  EXPECT_EQ(restricted["state"], "connected");
  EXPECT_EQ(restricted["preferCopy"], true);
  EXPECT_FALSE(fs::exists(home("claude.argv")));
}

TEST_F(ConnectCommands, WithoutAHomeEveryCommandSaysSo) {
  EnvGuard no_home("HOME", std::nullopt);
  const std::string sentence = "The home folder of this account could not be found.";
  EXPECT_EQ(refused("list_agent_clients", json::object()), sentence);
  EXPECT_EQ(refused("connect_agent_client", {{"client", "cursor"}}), sentence);
  set_settings([](auto& settings) { settings.agents.push_back({.name = "Codex", .engine = qarn_core::agent_profile::CodexCli{}}); });
  EXPECT_EQ(refused("install_agent_integration", {{"name", "Codex"}}), sentence);
}

TEST_F(ConnectCommands, TheDataFolderIsPassedOnlyWhenAgentsWouldNotFindIt) {
  const auto default_dir = [] {
    EnvGuard unset("CORVANE_DATA_DIR", std::nullopt);
    return *qarn_core::paths::default_data_dir();
  }();
  {
    EnvGuard unset("CORVANE_DATA_DIR", std::nullopt);
    EXPECT_EQ(commands::connect::data_dir_for_agents(default_dir), std::nullopt);
    EXPECT_EQ(commands::connect::data_dir_for_agents(default_dir.string() + "/"), std::nullopt);
    EXPECT_EQ(commands::connect::data_dir_for_agents("/elsewhere"), fs::path("/elsewhere"));
  }
  EnvGuard same("CORVANE_DATA_DIR", default_dir.string());
  EXPECT_EQ(commands::connect::data_dir_for_agents(default_dir), default_dir);
}

TEST_F(ConnectCommands, InstallSetsUpCodexClaudeCodeOrNothing) {
  EnvGuard codex_home("CODEX_HOME", home("codex-home").string());
  set_settings([](auto& settings) {
    namespace profile_model = qarn_core::agent_profile;
    settings.agents.push_back({.name = "Codex", .engine = profile_model::CodexCli{}});
    settings.agents.push_back({.name = " Ann's Claude ", .engine = profile_model::ClaudeCli{}});
    settings.agents.push_back({.name = "Writer", .engine = profile_model::Api{}});
  });
  EXPECT_EQ(value("install_agent_integration", {{"name", "codex"}}).dump(),
            R"({"installed":true,"copyCommand":null,"message":"Codex is connected."})");
  EXPECT_THAT(file_text(home("codex-home/config.toml")), HasSubstr("[mcp_servers.corvane]"));
  EXPECT_TRUE(fs::exists(home("codex-home/skills/corvane/SKILL.md")));

  set_settings([](auto& settings) { settings.work_pc_mode = true; });
  const auto claude = value("install_agent_integration", {{"name", "Ann's Claude"}});
  EXPECT_EQ(claude["installed"], false);
  EXPECT_EQ(claude["message"], "The skill is in place. Run this command once to connect Claude Code.");
  EXPECT_EQ(claude["copyCommand"], "claude mcp add --scope user corvane -- '" + this_program() +
                                       "' mcp --agent 'Ann'\\''s Claude' --data-dir '" + dir_.path().string() + "'");

  const auto before = fs::exists(home(".claude.json"));
  EXPECT_EQ(value("install_agent_integration", {{"name", "Writer"}}).dump(),
            R"({"installed":false,"copyCommand":null,"message":"Writer connects through the app itself, so there is nothing to install."})");
  EXPECT_EQ(fs::exists(home(".claude.json")), before);
}

}  // namespace corvane::testing::connect_commands_test
