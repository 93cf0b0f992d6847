// Connecting agent apps from the real program under Xvfb: each entry the
// program writes starts a server that the MCP SDK client can list tools of,
// and disconnecting takes every entry out again while the one-time backups
// keep the files as the person had them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop_sandbox.hpp"

namespace corvane::testing {
namespace {

using ::testing::HasSubstr;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(ConnectRoads, EveryAgentAppsEntryStartsTheServerAndGoesAgain) {
  Sandbox box;
  const fs::path home = box.root();
  // What the person had before: their own servers and settings, and the
  // folders that show which apps are installed.
  const std::string cursor = "{\n\t\"mcpServers\": {\n\t\t\"other\": {\"command\": \"x\"}\n\t}\n}\n";
  const std::string codex = "# mine\n[profiles.work]\nmodel = \"o3\"\n";
  const std::string claude = "{\"numStartups\": 4}\n";
  write_file(home / ".cursor/mcp.json", cursor);
  write_file(home / ".codex/config.toml", codex);
  write_file(home / ".claude.json", claude);
  fs::create_directories(home / "config/Claude");
  fs::create_directories(home / "config/Code/User");
  fs::create_directories(home / ".config/devin");

  static const fs::path script = qarn_test::source_dir() / "app" / "platform" / "tests" / "connect_session.sh";
  const int code = box.run_in_session(script.string() + " " + kCorvane.string() + " " + box.out().string(), 400);
  EXPECT_EQ(code, 0) << file_text(box.out() / "run.log");
  EXPECT_EQ(file_text(box.out() / "problems"), "") << file_text(box.data() / "logs" / "app.log");

  for (const char* client : {"claude_code", "claude_desktop", "codex", "cursor", "vscode", "windsurf"}) {
    EXPECT_THAT(file_text(box.out() / (std::string("tools-") + client)), HasSubstr("write_summary")) << client;
  }
  EXPECT_EQ(file_text(home / ".cursor/mcp.json.orvek-backup"), cursor);
  EXPECT_EQ(file_text(home / ".codex/config.toml.orvek-backup"), codex);
  EXPECT_EQ(file_text(home / ".claude.json.orvek-backup"), claude);
  // The person's own entries and tables are still there after the round.
  EXPECT_THAT(file_text(home / ".cursor/mcp.json"), HasSubstr("\"other\": {\"command\": \"x\"}"));
  EXPECT_THAT(file_text(home / ".codex/config.toml"), HasSubstr("# mine\n[profiles.work]\nmodel = \"o3\"\n"));
}

}  // namespace
}  // namespace corvane::testing
