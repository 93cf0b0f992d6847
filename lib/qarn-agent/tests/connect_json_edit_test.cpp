#include "qarn_agent/connect/json_edit.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "file_text.hpp"
#include "temp_dir.hpp"

namespace connect_json_edit_test {
namespace fs = std::filesystem;
using namespace qarn_agent::connect;
using qarn_test::file_text;

const std::vector<std::string> kDesktopArgs = {"mcp", "--agent", "Claude Desktop"};

// Writes one "orvek" entry with the given arguments.
EntryPlan orvek_with(std::vector<std::string> args) {
  return [args](const std::vector<Entry>&) { return std::vector<PlannedEntry>{{"orvek", args}}; };
}

std::string written(Client client, const MaybeText& text, std::vector<std::string> args) {
  auto out = json_with_entries(text, client, container_key(client), "/p", orvek_with(std::move(args)));
  EXPECT_TRUE(out) << (out ? "" : out.error());
  return out && *out ? **out : std::string("<no change>");
}

// The text after removal; "<no change>" when nothing changed.
std::string removal_of(const MaybeText& text) {
  auto out = json_without_entries(text, Client::Cursor);
  EXPECT_TRUE(out) << (out ? "" : out.error());
  return out && *out ? **out : std::string("<no change>");
}

void put_json(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(JsonEntries, NewFilesFollowTheLayoutAroundThem) {
  struct Case {
    const char* what;
    Client client;
    MaybeText text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"missing file", Client::ClaudeDesktop, std::nullopt,
       "{\n"
       "  \"mcpServers\": {\n"
       "    \"orvek\": {\n"
       "      \"command\": \"/p\",\n"
       "      \"args\": [\"mcp\", \"--agent\", \"Claude Desktop\"]\n"
       "    }\n"
       "  }\n"
       "}\n"},
      {"compact", Client::ClaudeDesktop, "{}",
       R"({"mcpServers":{"orvek":{"command":"/p","args":["mcp","--agent","Claude Desktop"]}}})"},
      {"tabs", Client::Cursor, "{\n\t\"theme\": 1\n}\n",
       "{\n\t\"theme\": 1,\n\t\"mcpServers\": {\n\t\t\"orvek\": {\n\t\t\t\"command\": \"/p\",\n"
       "\t\t\t\"args\": [\"mcp\", \"--agent\", \"Claude Desktop\"]\n\t\t}\n\t}\n}\n"},
      {"four spaces", Client::Cursor, "{\n    \"mcpServers\": {\n        \"other\": {}\n    }\n}\n",
       "{\n    \"mcpServers\": {\n        \"other\": {},\n        \"orvek\": {\n            \"command\": \"/p\",\n"
       "            \"args\": [\"mcp\", \"--agent\", \"Claude Desktop\"]\n        }\n    }\n}\n"},
      {"first member on the brace's line", Client::Cursor, "{\n  \"mcpServers\": {\"other\" : {}}\n}\n",
       "{\n  \"mcpServers\": {\"other\" : {},\"orvek\" : "
       "{\"command\":\"/p\",\"args\":[\"mcp\",\"--agent\",\"Claude Desktop\"]}}\n}\n"},
      {"Claude Code gets a type first", Client::ClaudeCode, "{}\n",
       "{\n  \"mcpServers\": {\n    \"orvek\": {\n      \"type\": \"stdio\",\n      \"command\": \"/p\",\n"
       "      \"args\": [\"mcp\", \"--agent\", \"Claude Desktop\"]\n    }\n  }\n}\n"},
      {"VS Code uses servers", Client::VsCode, "{}",
       R"({"servers":{"orvek":{"type":"stdio","command":"/p","args":["mcp","--agent","Claude Desktop"]}}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.client, c.text, kDesktopArgs), c.expected) << c.what;
}

TEST(JsonEntries, AnExistingEntryKeepsItsOtherMembers) {
  const std::string before =
      "{\n  \"mcpServers\": {\n    \"orvek\": {\n      \"env\": { \"A\":\"1\" },\n      \"command\": \"/old\",\n"
      "      \"disabled\": false,\n      \"args\": [\"x\"],\n      \"type\": \"sse\"\n    }\n  }\n}\n";
  EXPECT_EQ(written(Client::ClaudeCode, before, kDesktopArgs),
            "{\n  \"mcpServers\": {\n    \"orvek\": {\n      \"env\": { \"A\":\"1\" },\n      \"command\": \"/p\",\n"
            "      \"disabled\": false,\n      \"args\": [\"mcp\", \"--agent\", \"Claude Desktop\"],\n"
            "      \"type\": \"stdio\"\n    }\n  }\n}\n");
  // Cursor has no use for "type": whatever is there stays.
  EXPECT_EQ(written(Client::Cursor, R"({"mcpServers":{"orvek":{"type":"sse","command":"/p","args":[]}}})", {"mcp"}),
            R"({"mcpServers":{"orvek":{"type":"sse","command":"/p","args":["mcp"]}}})");
}

TEST(JsonEntries, UnsafeFilesAreRefusedAndLeftByteForByte) {
  struct Case {
    std::string text;
    std::string why;  // empty: any reader description
  };
  const std::vector<Case> cases = {
      {"{\n  // mine\n  \"mcpServers\": {}\n}\n", ""},
      {"{\"mcpServers\": {},}", ""},
      {"[1, 2]", "it is not a JSON object"},
      {"{\"mcpServers\": \"none\"}", "its mcpServers entry is not an object"},
      {"{\"mcpServers\": {}, \"mcpServers\": {}}", "it has the key mcpServers twice, and apps differ on which one they use"},
      {"{\"mcpServers\": {\"orvek\": {}, \"orvek\": {}}}",
       "it has the key orvek twice, and apps differ on which one they use"},
  };
  qarn_test::TempDir tmp("json-entries-refuse");
  const fs::path config = tmp / "mcp.json";
  for (const auto& c : cases) {
    put_json(config, c.text);
    auto result = write_json_entries(config, Client::Cursor, "mcpServers", "/p", orvek_with({"mcp"}));
    ASSERT_FALSE(result) << c.text;
    const std::string head = "This file could not be read safely, so it was left unchanged (";
    const std::string tail = "). Use Copy config to add the entry by hand.";
    EXPECT_TRUE(result.error().starts_with(head) && result.error().ends_with(tail)) << result.error();
    if (!c.why.empty()) EXPECT_EQ(result.error(), head + c.why + tail);
    EXPECT_EQ(file_text(config), c.text);
    EXPECT_FALSE(fs::exists(backup_path(config)));
  }
  // A repeated key elsewhere is none of the app's business.
  EXPECT_TRUE(json_with_entries(R"({"a":1,"a":2})", Client::Cursor, "mcpServers", "/p", orvek_with({})));
}

TEST(JsonEntries, ReadsBothNamesAndRemovesThem) {
  const std::string text =
      R"({"mcpServers": {"corvane": {"command": "/old", "args": ["mcp", 3, "--agent"]}, "keep": {}, "orvek": "odd"}})";
  auto entries = json_entries(text, "mcpServers");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0], (Entry{.name = "orvek", .approval_mode_set = true}));
  EXPECT_EQ((*entries)[1],
            (Entry{.name = "corvane", .command = "/old", .args = {"mcp", "--agent"}, .approval_mode_set = true}));
  EXPECT_EQ(removal_of(text), R"({"mcpServers": {"keep": {}}})");

  struct Case {
    std::string before, after;
  };
  const std::vector<Case> cases = {
      {"{\n  \"mcpServers\": {\n    \"orvek\": {}\n  }\n}\n", "{\n  \"mcpServers\": {}\n}\n"},
      {"{\"mcpServers\": {\n  \"orvek\": {},\n  \"b\": 1\n}}", "{\"mcpServers\": {\n  \"b\": 1\n}}"},
      {"{\"mcpServers\": {\n  \"a\": 1,\n  \"orvek\": {}\n}}", "{\"mcpServers\": {\n  \"a\": 1\n}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(removal_of(c.before), c.after);
  EXPECT_EQ(removal_of(R"({"mcpServers":{"a":1}})"), "<no change>");
  EXPECT_EQ(removal_of(std::nullopt), "<no change>");
}

TEST(JsonEntries, WritingTheSameEntryTwiceTouchesNothingTheSecondTime) {
  qarn_test::TempDir tmp("json-entries-twice");
  const fs::path config = tmp / "mcp.json";
  const std::string original = "\xEF\xBB\xBF{\r\n  \"theme\": \"dark\"\r\n}\r\n";
  put_json(config, original);
  EXPECT_EQ(write_json_entries(config, Client::Cursor, "mcpServers", "/p", orvek_with({"mcp"})), true);
  const std::string once = file_text(config);
  EXPECT_EQ(once,
            "\xEF\xBB\xBF{\r\n  \"theme\": \"dark\",\r\n  \"mcpServers\": {\r\n    \"orvek\": {\r\n"
            "      \"command\": \"/p\",\r\n      \"args\": [\"mcp\"]\r\n    }\r\n  }\r\n}\r\n");
  EXPECT_EQ(write_json_entries(config, Client::Cursor, "mcpServers", "/p", orvek_with({"mcp"})), false);
  EXPECT_EQ(file_text(config), once);
  EXPECT_EQ(file_text(backup_path(config)), original);

  EXPECT_EQ(remove_json_entries(config, Client::Cursor), true);
  EXPECT_EQ(file_text(config), "\xEF\xBB\xBF{\r\n  \"theme\": \"dark\",\r\n  \"mcpServers\": {}\r\n}\r\n");
  EXPECT_EQ(file_text(backup_path(config)), original);
}

TEST(JsonEntries, ReadEntriesTellsMissingEntriesAndFailures) {
  qarn_test::TempDir tmp("json-entries-read");
  EXPECT_EQ(read_entries(tmp / "none.json", Client::Cursor).kind, Read::Kind::Missing);
  put_json(tmp / "vs.json", R"({"servers":{"orvek":{"command":"/p","args":["mcp"]}}})");
  const auto vs = read_entries(tmp / "vs.json", Client::VsCode);
  ASSERT_EQ(vs.kind, Read::Kind::Entries);
  ASSERT_EQ(vs.entries.size(), 1u);
  EXPECT_EQ(vs.entries[0].command, "/p");
  put_json(tmp / "bad.json", "{,}");
  const auto bad = read_entries(tmp / "bad.json", Client::Cursor);
  EXPECT_EQ(bad.kind, Read::Kind::Failed);
  EXPECT_TRUE(bad.message.starts_with("This file could not be read safely")) << bad.message;
}

TEST(JsonEntries, StringsAndIndentation) {
  EXPECT_EQ(json_str("a\"b\\c\n\x01é"), "\"a\\\"b\\\\c\\n\\u0001é\"");
  EXPECT_EQ(indent_before("{\n  \"a\"", 4), "  ");
  EXPECT_EQ(indent_before("{ \"a\"", 2), std::nullopt);
  EXPECT_EQ(indent_before("x\n y \"a\"", 5), std::nullopt);
  EXPECT_EQ(line_indent("{\n\t  \"a\": {", 10), "\t  ");
}

}  // namespace connect_json_edit_test
