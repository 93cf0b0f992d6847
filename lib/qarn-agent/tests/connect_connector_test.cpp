#include "qarn_agent/connect/connector.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "file_text.hpp"
#include "qarn_agent/connect/json_edit.hpp"
#include "qarn_agent/install/integration.hpp"
#include "qarn_agent/install/skill.hpp"
#include "temp_dir.hpp"

namespace connect_connector_test {
namespace fs = std::filesystem;
using namespace qarn_agent::connect;
using qarn_test::file_text;

const fs::path kProgram = "/opt/orvek/corvane";

// Records each run of the Claude Code program and answers as told.
class FakeClaude final : public CliRunner {
 public:
  ConfigResult<CliOutput> run(const fs::path& program, const std::vector<std::string>& args) override {
    runs.push_back(args);
    (void)program;
    return answer;
  }
  std::vector<std::vector<std::string>> runs;
  ConfigResult<CliOutput> answer = CliOutput{.text = "", .success = true};
};

struct Bench {
  qarn_test::TempDir tmp{"connector"};
  Host host;
  Setup setup;
  FakeClaude claude;

  Bench() {
    host.home = tmp.path();
    setup.program = kProgram;
  }
  Connector connector() { return Connector(host, setup, claude); }
  fs::path home(const fs::path& relative) const { return tmp / relative; }
};

void put_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(Connector, AnEmptyHomeShowsSixAppsNotInstalledWithSnippets) {
  Bench bench;
  const auto statuses = bench.connector().list({});
  ASSERT_EQ(statuses.size(), 6u);
  for (const auto& status : statuses) {
    EXPECT_EQ(status.state, ConnectionState::NotInstalled) << client_id(status.client);
    EXPECT_EQ(status.reason, fmt::format("{} was not found on this computer. Copy config still works.",
                                         client_name(status.client)));
    EXPECT_FALSE(status.can_edit);
    EXPECT_FALSE(status.can_disconnect);
    EXPECT_TRUE(status.snippet.has_value());
  }
  const auto json = nlohmann::ordered_json::parse(status_json(statuses[0]));
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"client", "name", "state", "configPath", "serverName", "agentName",
                                            "canEdit", "canDisconnect", "reason", "snippet", "snippetKind", "note",
                                            "preferCopy"}));
  EXPECT_EQ(json["snippet"], "claude mcp add --scope user orvek -- '/opt/orvek/corvane' mcp --agent 'Claude Code'");
  EXPECT_EQ(statuses[2].snippet,
            "[mcp_servers.orvek]\ncommand = \"/opt/orvek/corvane\"\nargs = [\"mcp\", \"--agent\", \"Codex\"]\n"
            "default_tools_approval_mode = \"writes\"\n");
  EXPECT_EQ(statuses[4].snippet,
            "{\n  \"servers\": {\n    \"orvek\": {\n      \"type\": \"stdio\",\n      \"command\": \"/opt/orvek/corvane\",\n"
            "      \"args\": [\"mcp\", \"--agent\", \"VS Code\"]\n    }\n  }\n}");
}

TEST(Connector, ConnectingCursorWritesItsFileAndReadsConnected) {
  Bench bench;
  fs::create_directories(bench.home(".cursor"));
  EXPECT_EQ(bench.connector().status(Client::Cursor, false).state, ConnectionState::NotConnected);
  ASSERT_TRUE(bench.connector().connect(Client::Cursor));
  EXPECT_EQ(file_text(bench.home(".cursor/mcp.json")),
            "{\n  \"mcpServers\": {\n    \"orvek\": {\n      \"command\": \"/opt/orvek/corvane\",\n"
            "      \"args\": [\"mcp\", \"--agent\", \"Cursor\"]\n    }\n  }\n}\n");
  const auto status = bench.connector().status(Client::Cursor, true);
  EXPECT_EQ(status.state, ConnectionState::Connected);
  EXPECT_EQ(status.note, "Restart Cursor if the tools do not show up.");
  EXPECT_TRUE(status.can_disconnect);

  ASSERT_TRUE(bench.connector().disconnect(Client::Cursor));
  EXPECT_EQ(file_text(bench.home(".cursor/mcp.json")), "{\n  \"mcpServers\": {}\n}\n");
  EXPECT_EQ(bench.connector().status(Client::Cursor, false).state, ConnectionState::NotConnected);
}

TEST(Connector, ClaudeDesktopWaitsForARestartWhileMarked) {
  Bench bench;
  fs::create_directories(bench.home(".config/Claude"));
  ASSERT_TRUE(bench.connector().connect(Client::ClaudeDesktop));
  const auto marked = bench.connector().status(Client::ClaudeDesktop, true);
  EXPECT_EQ(marked.state, ConnectionState::NeedsRestart);
  EXPECT_EQ(marked.note, "Quit and reopen Claude Desktop to load it.");
  EXPECT_EQ(bench.connector().status(Client::ClaudeDesktop, false).state, ConnectionState::Connected);
}

TEST(Connector, DevinDesktopGetsOnlyTheFileThatLacksTheEntry) {
  Bench bench;
  const fs::path devin = bench.home(".config/devin/mcp_config.json");
  const fs::path windsurf = bench.home(".codeium/windsurf/mcp_config.json");
  const std::string current =
      R"({"mcpServers":{"orvek":{"command":"/opt/orvek/corvane","args":["mcp","--agent","Devin Desktop"]}}})";
  put_file(devin, current);
  put_file(windsurf, "{}\n");
  EXPECT_EQ(bench.connector().status(Client::Windsurf, false).state, ConnectionState::Outdated);
  ASSERT_TRUE(bench.connector().connect(Client::Windsurf));
  EXPECT_EQ(file_text(devin), current);
  EXPECT_FALSE(fs::exists(backup_path(devin)));
  EXPECT_NE(file_text(windsurf).find("\"Devin Desktop\""), std::string::npos);
  EXPECT_EQ(bench.connector().status(Client::Windsurf, false).state, ConnectionState::Connected);
}

TEST(Connector, AnUnreadableFileBlocksEditsAndStaysAsItWas) {
  Bench bench;
  const fs::path cursor = bench.home(".cursor/mcp.json");
  put_file(cursor, "{ \"mcpServers\": { // mine\n} }");
  const auto status = bench.connector().status(Client::Cursor, false);
  ASSERT_TRUE(status.reason);
  EXPECT_TRUE(status.reason->starts_with("This file could not be read safely, so it was left unchanged ("));
  EXPECT_FALSE(status.can_edit);
  EXPECT_FALSE(status.can_disconnect);
  EXPECT_FALSE(bench.connector().connect(Client::Cursor));
  EXPECT_FALSE(bench.connector().disconnect(Client::Cursor));
  EXPECT_EQ(file_text(cursor), "{ \"mcpServers\": { // mine\n} }");
}

TEST(Connector, OlderEntriesKeepTheirNameAndAgent) {
  Bench bench;
  const fs::path cursor = bench.home(".cursor/mcp.json");
  put_file(cursor, R"({"mcpServers":{"corvane":{"command":"/old/corvane","args":["mcp","--agent","Ann's agent"],"env":{}}}})");
  const auto before = bench.connector().status(Client::Cursor, false);
  EXPECT_EQ(before.state, ConnectionState::Outdated);
  EXPECT_EQ(before.note, "This entry is from an older setup. Connect updates it.");
  EXPECT_EQ(before.server_name, "corvane");
  EXPECT_EQ(before.agent_name, "Ann's agent");
  ASSERT_TRUE(bench.connector().connect(Client::Cursor));
  EXPECT_EQ(file_text(cursor),
            R"({"mcpServers":{"corvane":{"command":"/opt/orvek/corvane","args":["mcp","--agent","Ann's agent"],"env":{}}}})");
}

TEST(Connector, ClaudeCodeRegistersThroughItsProgramUnlessAnEntryIsThere) {
  Bench bench;
  const fs::path claude_json = bench.home(".claude.json");
  put_file(claude_json, "{\"numStartups\": 3}\n");
  const fs::path claude_program = bench.home("bin/claude");
  put_file(claude_program, "#!/bin/sh\n");
  bench.setup.claude_path = claude_program.string();

  ASSERT_TRUE(bench.connector().connect(Client::ClaudeCode));
  ASSERT_EQ(bench.claude.runs.size(), 1u);
  EXPECT_EQ(bench.claude.runs[0], (std::vector<std::string>{"mcp", "add", "--scope", "user", "orvek", "--",
                                                            kProgram.string(), "mcp", "--agent", "Claude Code"}));
  EXPECT_EQ(file_text(backup_path(claude_json)), "{\"numStartups\": 3}\n");
  EXPECT_EQ(qarn_agent::install::skill_state(bench.home(".claude/skills/corvane/SKILL.md")),
            qarn_agent::install::SkillState::Current);

  // With an entry present the file is edited in place and nothing runs.
  put_file(claude_json, R"({"mcpServers":{"orvek":{"type":"stdio","command":"/old","args":["mcp"]}}})");
  ASSERT_TRUE(bench.connector().connect(Client::ClaudeCode));
  EXPECT_EQ(bench.claude.runs.size(), 1u);
  EXPECT_EQ(file_text(claude_json),
            R"({"mcpServers":{"orvek":{"type":"stdio","command":"/opt/orvek/corvane","args":["mcp","--agent","Claude Code"]}}})");

  // An entry the program no longer knows counts as removed.
  bench.claude.answer = CliOutput{.text = "No MCP server found with name: orvek", .success = false};
  ASSERT_TRUE(bench.connector().disconnect(Client::ClaudeCode));
  EXPECT_EQ(bench.claude.runs.back(), (std::vector<std::string>{"mcp", "remove", "--scope", "user", "orvek"}));
  EXPECT_FALSE(fs::exists(bench.home(".claude/skills/corvane")));
  bench.claude.answer = CliOutput{.text = "permission denied", .success = false};
  EXPECT_EQ(bench.connector().disconnect(Client::ClaudeCode),
            std::unexpected(std::string("Claude Code could not remove the orvek entry: permission denied")));
}

TEST(Connector, RestrictedModeEditsClaudeCodesFileItself) {
  Bench bench;
  bench.setup.restricted = true;
  bench.setup.data_dir = "/data/orvek";
  fs::create_directories(bench.home(".claude"));
  ASSERT_TRUE(bench.connector().connect(Client::ClaudeCode));
  EXPECT_TRUE(bench.claude.runs.empty());
  const auto entries = read_entries(bench.home(".claude.json"), Client::ClaudeCode);
  ASSERT_EQ(entries.entries.size(), 1u);
  EXPECT_EQ(entries.entries[0].args,
            (std::vector<std::string>{"mcp", "--agent", "Claude Code", "--data-dir", "/data/orvek"}));
  const auto status = bench.connector().status(Client::ClaudeCode, false);
  EXPECT_EQ(status.state, ConnectionState::Connected);
  EXPECT_TRUE(status.prefer_copy);
  EXPECT_TRUE(status.snippet->ends_with(" --data-dir '/data/orvek'")) << *status.snippet;
}

TEST(Connector, CodexNeedsItsApprovalModeAndSkill) {
  Bench bench;
  const fs::path config = bench.home(".codex/config.toml");
  put_file(config, "[mcp_servers.orvek]\ncommand = \"/opt/orvek/corvane\"\nargs = [\"mcp\", \"--agent\", \"Codex\"]\n");
  EXPECT_EQ(bench.connector().status(Client::Codex, false).state, ConnectionState::Outdated);
  ASSERT_TRUE(bench.connector().connect(Client::Codex));
  EXPECT_EQ(file_text(config), "[mcp_servers.orvek]\ncommand = \"/opt/orvek/corvane\"\nargs = [\"mcp\", \"--agent\", "
                               "\"Codex\"]\ndefault_tools_approval_mode = \"writes\"\n");
  const auto status = bench.connector().status(Client::Codex, false);
  EXPECT_EQ(status.state, ConnectionState::Connected);
  EXPECT_EQ(status.note, "New Codex sessions pick it up.");
}

TEST(Connector, ProgramPathRules) {
  struct Case {
    std::string path;
    Os os;
    ConfigResult<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {"/Applications/Orvek.app/Contents/MacOS/corvane", Os::MacOs, fs::path("/Applications/Orvek.app/Contents/MacOS/corvane")},
      {"/Users/a/Orvek.app/Contents/Resources/bin/corvane", Os::MacOs, fs::path("/Users/a/Orvek.app/Contents/MacOS/corvane")},
      {"/Volumes/Orvek/Orvek.app/Contents/MacOS/corvane", Os::MacOs,
       std::unexpected(std::string("Move Orvek to Applications first, then connect again."))},
      {"/private/var/folders/x/AppTranslocation/y/Orvek.app/Contents/MacOS/corvane", Os::MacOs,
       std::unexpected(std::string("Move Orvek to Applications first, then connect again."))},
      {"/usr/lib/corvane/corvane", Os::MacOs, fs::path("/usr/lib/corvane/corvane")},
      {"\\\\?\\UNC\\server\\share\\corvane.exe", Os::Windows, fs::path("\\\\server\\share\\corvane.exe")},
      {"\\\\?\\C:\\Orvek\\corvane.exe", Os::Windows, fs::path("C:\\Orvek\\corvane.exe")},
      {"/usr/lib/corvane/corvane", Os::Other, fs::path("/usr/lib/corvane/corvane")},
  };
  for (const auto& c : cases) EXPECT_EQ(mcp_binary(c.path, c.os), c.expected) << c.path;
  EXPECT_FALSE(mcp_binary(std::string("/opt/\xff/corvane"), Os::Other));

  EXPECT_EQ(shell_arg("it's", Os::Other), std::string("'it'\\''s'"));
  EXPECT_EQ(shell_arg("C:\\Orvek\\", Os::Windows), std::string("\"C:\\Orvek\\\\\""));
  EXPECT_EQ(shell_arg("a$b", Os::Windows),
            std::unexpected(std::string("Copy config has no command here: a Windows terminal would change the $ "
                                        "character in the program path or agent name. Use Connect instead.")));
  EXPECT_EQ(shell_arg("a\nb", Os::Windows),
            std::unexpected(std::string("Copy config has no command here: a Windows terminal would change the line "
                                        "break in the program path or agent name. Use Connect instead.")));
  EXPECT_FALSE(shell_arg("\xE2\x80\x9Cq\xE2\x80\x9D", Os::Windows));
}

TEST(Install, CodexIsSetUpUnderItsOwnFolderWithTheDataFolder) {
  Bench bench;
  bench.host.env["CODEX_HOME"] = (bench.tmp / "codex-home").string();
  const qarn_agent::install::InstallSite site{.host = bench.host, .data_dir = fs::path("/data/orvek")};
  auto plan = qarn_agent::install::plan(false, kProgram, site, "claude", false, true, "Codex");
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_TRUE(plan->codex);
  EXPECT_FALSE(plan->setup_command);
  EXPECT_EQ(file_text(bench.tmp / "codex-home/config.toml"),
            "[mcp_servers.corvane]\ncommand = \"/opt/orvek/corvane\"\n"
            "args = [\"mcp\", \"--agent\", \"Codex\", \"--data-dir\", \"/data/orvek\"]\n"
            "default_tools_approval_mode = \"writes\"\n");
  EXPECT_EQ(qarn_agent::install::skill_state(bench.tmp / "codex-home/skills/corvane/SKILL.md"),
            qarn_agent::install::SkillState::Current);
}

TEST(Install, RestrictedClaudeCodeGetsACommandToRun) {
  Bench bench;
  const qarn_agent::install::InstallSite site{.host = bench.host};
  auto plan = qarn_agent::install::plan(true, "/opt/it's/corvane", site, "claude", true, false, "Ann");
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->setup_command, "claude mcp add --scope user corvane -- '/opt/it'\\''s/corvane' mcp --agent 'Ann'");
  EXPECT_FALSE(fs::exists(bench.home(".claude.json")));
  EXPECT_TRUE(fs::exists(bench.home(".claude/skills/corvane/SKILL.md")));
}

}  // namespace connect_connector_test
