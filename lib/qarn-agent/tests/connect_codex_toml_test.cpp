#include "qarn_agent/connect/codex_toml.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "file_text.hpp"
#include "temp_dir.hpp"

namespace connect_codex_toml_test {
namespace fs = std::filesystem;
using namespace qarn_agent::connect;
using qarn_test::file_text;

const std::vector<std::string> kCodexArgs = {"mcp", "--agent", "Codex"};

EntryPlan entry_named(std::string name) {
  return [name](const std::vector<Entry>&) { return std::vector<PlannedEntry>{{name, kCodexArgs}}; };
}

// The text after writing, or "<no change>".
std::string codex_written(const MaybeText& text, const std::string& name = "orvek") {
  auto out = codex_with_entries(text, "/p", entry_named(name));
  EXPECT_TRUE(out) << (out ? "" : out.error());
  return out && *out ? **out : std::string("<no change>");
}

std::string codex_removed(const std::string& text) {
  auto out = codex_without_entries(text);
  EXPECT_TRUE(out) << (out ? "" : out.error());
  return out && *out ? **out : std::string("<no change>");
}

const std::string kNewEntryLines =
    "command = \"/p\"\nargs = [\"mcp\", \"--agent\", \"Codex\"]\ndefault_tools_approval_mode = \"writes\"\n";

TEST(CodexEntries, ANewFileHoldsOnlyTheEntryTable) {
  const auto text = codex_written(std::nullopt, "corvane");
  EXPECT_EQ(text, "[mcp_servers.corvane]\n" + kNewEntryLines);
  auto entries = codex_entries(text);
  ASSERT_TRUE(entries);
  EXPECT_EQ(*entries, (std::vector<Entry>{
                          {.name = "corvane", .command = "/p", .args = kCodexArgs, .approval_mode_set = true}}));

  // Another TOML reader agrees, when this computer has one.
  if (std::system("python3 -c 'import tomllib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3 tomllib";
  qarn_test::TempDir tmp("codex-tomllib");
  std::ofstream(tmp / "config.toml") << text;
  const std::string check = "python3 -c 'import sys,tomllib; d=tomllib.load(open(sys.argv[1],\"rb\")); "
                            "e=d[\"mcp_servers\"][\"corvane\"]; "
                            "assert list(d)==[\"mcp_servers\"] and list(d[\"mcp_servers\"])==[\"corvane\"]; "
                            "assert e==dict(command=\"/p\",args=[\"mcp\",\"--agent\",\"Codex\"],"
                            "default_tools_approval_mode=\"writes\")' " +
                            (tmp / "config.toml").string();
  EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST(CodexEntries, OtherTablesAndCommentsKeepTheirBytes) {
  const std::string user = "# my settings\nmodel = \"o3\"  # fast\n\n[profiles.work]\nmodel = \"gpt\"\n# end note\n";
  EXPECT_EQ(codex_written(user), "# my settings\nmodel = \"o3\"  # fast\n\n[profiles.work]\nmodel = \"gpt\"\n\n"
                                 "[mcp_servers.orvek]\n" +
                                     kNewEntryLines + "# end note\n");

  const std::string with_servers =
      "[mcp_servers.other]\ncommand = \"x\"\n\n# about profiles\n[profiles.work]\nmodel = \"gpt\"\n";
  EXPECT_EQ(codex_written(with_servers),
            "[mcp_servers.other]\ncommand = \"x\"\n\n[mcp_servers.orvek]\n" + kNewEntryLines +
                "\n# about profiles\n[profiles.work]\nmodel = \"gpt\"\n");
}

TEST(CodexEntries, UpdatesOnlyWhatDiffers) {
  // Right command and args with any approval mode: nothing to write.
  EXPECT_EQ(codex_written("[mcp_servers.orvek]\ncommand = \"/p\"\nargs = [\"mcp\", \"--agent\", \"Codex\"]\n"
                          "default_tools_approval_mode = \"approve\"\n"),
            "<no change>");
  EXPECT_EQ(codex_written("[mcp_servers.orvek] # mine\nargs = [ \"--agent\", \"mcp\", \"Codex\" ] # order\n"
                          "command = \"/p\"\nenv = { A = \"1\" }\n\n[other]\n"),
            "[mcp_servers.orvek] # mine\nargs = [\"mcp\", \"--agent\", \"Codex\"] # order\ncommand = \"/p\"\n"
            "env = { A = \"1\" }\ndefault_tools_approval_mode = \"writes\"\n\n[other]\n");
  EXPECT_EQ(codex_written("[mcp_servers.orvek]\ncommand = \"/p\"\nargs = [\"mcp\", \"--agent\", \"Codex\", \"x\"]\n"
                          "default_tools_approval_mode = \"never\"\n"),
            "[mcp_servers.orvek]\ncommand = \"/p\"\nargs = [\"mcp\", \"--agent\", \"Codex\"]\n"
            "default_tools_approval_mode = \"never\"\n");
  EXPECT_EQ(codex_written("mcp_servers = { orvek = { command = \"/old\" }, b = {} }\n"),
            "mcp_servers = { orvek = { command = \"/p\", args = [\"mcp\", \"--agent\", \"Codex\"], "
            "default_tools_approval_mode = \"writes\" }, b = {} }\n");
}

TEST(CodexEntries, RefusesWhatIsNotATable) {
  auto servers = codex_with_entries("mcp_servers = 3\n", "/p", entry_named("orvek"));
  EXPECT_EQ(servers, std::unexpected(std::string(
                         "Codex's config.toml has an mcp_servers entry that is not a table, so it was left unchanged.")));
  auto entry = codex_with_entries("[mcp_servers]\norvek = \"x\"\n", "/p", entry_named("orvek"));
  EXPECT_EQ(entry, std::unexpected(std::string(
                       "Codex's config.toml has a orvek entry that is not a table, so it was left unchanged.")));
  EXPECT_EQ(codex_removed("mcp_servers = 3\n"), "<no change>");
  auto broken = codex_entries("[a\n");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Codex's config.toml could not be read, so it was left unchanged: "));
}

TEST(CodexEntries, RemovalKeepsTheUsersCommentsAndAnEmptyTableWhenNothingElseIsLeft) {
  struct Case {
    const char* what;
    std::string before, after;
  };
  const std::vector<Case> cases = {
      {"only entry of the file", "[mcp_servers.orvek]\ncommand = \"/p\"\n", "[mcp_servers]\n"},
      {"other tables remove mcp_servers", "[mcp_servers.orvek]\ncommand = \"/p\"\n\n[profiles]\na = 1\n",
       "\n[profiles]\na = 1\n"},
      {"comments move above the next table",
       "x = 1\n\n# Orvek's server\n# keep me\n[mcp_servers.orvek]\ncommand = \"/p\"\n\n[profiles]\na = 1\n",
       "x = 1\n\n# Orvek's server\n# keep me\n[profiles]\na = 1\n"},
      {"comments of the last table go to the end",
       "x = 1\n\n# Orvek's server\n[mcp_servers.orvek]\ncommand = \"/p\"\n# tail\n",
       "x = 1\n# tail\n\n# Orvek's server\n"},
      {"a blank gap goes with the table", "x = 1\n\n\n[mcp_servers.corvane]\ncommand = \"/p\"\n[mcp_servers.b]\n",
       "x = 1\n[mcp_servers.b]\n"},
      {"both names and a sub-table",
       "[mcp_servers.orvek]\na = 1\n[mcp_servers.orvek.env]\nB = \"2\"\n[mcp_servers.corvane]\nc = 1\n[z]\n",
       "[z]\n"},
      {"inline servers", "k = 1\nmcp_servers = { orvek = { command = \"/p\" }, b = {} }\n",
       "k = 1\nmcp_servers = { b = {} }\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(codex_removed(c.before), c.after) << c.what;
  EXPECT_EQ(codex_removed("[mcp_servers.other]\ncommand = \"x\"\n"), "<no change>");
}

TEST(CodexEntries, EditsGoThroughTheSafeCycle) {
  qarn_test::TempDir tmp("codex-cycle");
  const fs::path config = tmp / "config.toml";
  EXPECT_EQ(write_codex_entries(config, "/p", entry_named("orvek")), true);
  EXPECT_EQ(write_codex_entries(config, "/p", entry_named("orvek")), false);
  EXPECT_FALSE(fs::exists(backup_path(config)));
  EXPECT_EQ(remove_codex_entries(config), true);
  EXPECT_EQ(file_text(config), "[mcp_servers]\n");
  EXPECT_EQ(file_text(backup_path(config)), "[mcp_servers.orvek]\n" + kNewEntryLines);

  std::ofstream(tmp / "empty.toml") << "";
  auto empty = write_codex_entries(tmp / "empty.toml", "/p", entry_named("orvek"));
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().ends_with("is empty, so it was left unchanged. If another app is saving it, try again in a "
                                      "moment; otherwise use Copy config to add the entry by hand."));
}

}  // namespace connect_codex_toml_test
