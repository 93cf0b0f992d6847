#include <gtest/gtest.h>

#include "agent_library.hpp"
#include "qarn_support/text.hpp"

namespace qarn_mcp::store {
namespace {

using testing::AgentLibrary;
using testing::failure;

class McpMeetingWrites : public AgentLibrary {};

TEST_F(McpMeetingWrites, UpdateLeavesOneReceiptNamingWhatChanged) {
  const auto id = meeting("Old title", 1000, "col_work");
  auto updated = store().update_meeting(
      "claude", {.meeting_id = id, .title = "New title", .topics = std::vector<std::string>{"budget", "hiring"}});
  ASSERT_TRUE(updated) << failure(updated);
  EXPECT_EQ(updated->title, "New title");
  EXPECT_EQ(updated->topics, (std::vector<std::string>{"budget", "hiring"}));
  ASSERT_TRUE(updated->collection);
  EXPECT_EQ(updated->collection->top_level, "Work");
  EXPECT_FALSE(updated->created_collection);
  const std::string receipt = "other|Changed the meeting title and topics|meeting:" + id + "|claude|" +
                              std::to_string(kNow) + "|" + id + "\n";
  const std::string receipts = "SELECT kind, description, ref, created_by, created_at, meeting_id FROM agent_actions;";
  EXPECT_EQ(shell(receipts), receipt);
  EXPECT_EQ(shell("SELECT title, topics, updated_at FROM meetings;"),
            "New title|[\"budget\",\"hiring\"]|" + std::to_string(kNow) + "\n");

  // The same values again, in a lower-case id: updated_at moves, no receipt.
  exec("UPDATE meetings SET updated_at = 1");
  std::string lower = qarn_support::ascii_lower(id);
  updated = store().update_meeting("claude", {.meeting_id = lower, .title = "New title"});
  ASSERT_TRUE(updated) << failure(updated);
  EXPECT_EQ(updated->meeting_id, id);
  EXPECT_EQ(shell(receipts), receipt);
  EXPECT_EQ(shell("SELECT updated_at FROM meetings;"), std::to_string(kNow) + "\n");
}

TEST_F(McpMeetingWrites, EmptyTopicsOnNullTopicsAreStoredWithoutAReceipt) {
  const auto id = meeting("Standup", 1000);
  auto updated = store().update_meeting("codex", {.meeting_id = id, .topics = std::vector<std::string>{}});
  ASSERT_TRUE(updated) << failure(updated);
  EXPECT_EQ(shell("SELECT topics FROM meetings; SELECT COUNT(*) FROM agent_actions;"), "[]\n0\n");

  auto missing = store().update_meeting("codex", {.meeting_id = "01HZ8X9K2M4N6P8Q0R2S4T6V8W", .title = "x"});
  EXPECT_EQ(failure(missing),
            "No meeting has the id 01HZ8X9K2M4N6P8Q0R2S4T6V8W. Use list_meetings or search_meetings to find it.");
}

TEST_F(McpMeetingWrites, CollectionsAreChosenUnderTheMeetingsTopLevelOnly) {
  const auto filed = meeting("Filed", 1000, "col_work");
  const auto team = collection("Team", std::string("col_work"));
  collection("Family", std::string("col_personal"));

  const struct {
    std::string wanted;
    std::string expected;  // the collection name, or the refusal
    bool created;
  } cases[] = {
      {"wORK", "Work", false},
      {"team", "Team", false},
      {"Q3 planning", "Q3 planning", true},
      {"Q3 planning", "Q3 planning", false},
      {"Family", "The collection Family is not under Work. A meeting stays under Work unless the user moves it.",
       false},
  };
  for (const auto& c : cases) {
    auto written = store().write_summary(
        "claude", {.meeting_id = filed, .title = "T", .format_label = "1:1", .summary_markdown = "S",
                   .collection = c.wanted});
    if (!written) {
      EXPECT_EQ(written.error().message(), c.expected) << c.wanted;
      EXPECT_EQ(written.error().kind(), StoreError::Kind::Invalid);
      continue;
    }
    ASSERT_TRUE(written->collection) << c.wanted;
    EXPECT_EQ(written->collection->name, c.expected) << c.wanted;
    EXPECT_EQ(written->collection->top_level, "Work");
    EXPECT_EQ(written->created_collection, c.created) << c.wanted;
  }
  EXPECT_EQ(shell("SELECT c.name, p.name FROM collections c JOIN collections p ON p.id = c.parent_id "
                  "WHERE c.name = 'Q3 planning';"),
            "Q3 planning|Work\n");
  (void)team;
}

TEST_F(McpMeetingWrites, SummaryOfAnUnfiledMeetingWithACollectionChangesNothing) {
  const auto id = meeting("Unfiled", 1000);
  const std::string before = dump();
  auto refused = store().write_summary(
      "claude", {.meeting_id = id, .title = "T", .format_label = "1:1", .summary_markdown = "S", .collection = "Work"});
  EXPECT_EQ(failure(refused),
            "This meeting is not filed under Work or Personal yet, so it cannot be filed under Work. Leave collection "
            "out; the user files it.");
  auto update = store().update_meeting("claude", {.meeting_id = id, .title = "T", .collection = "Work"});
  EXPECT_EQ(failure(update), failure(refused));
  EXPECT_EQ(dump(), before);

  auto written = store().write_summary("claude", {.meeting_id = id, .title = "Budget", .format_label = "1:1",
                                                  .summary_markdown = "## Notes", .topics = {"q3"}});
  ASSERT_TRUE(written) << failure(written);
  EXPECT_FALSE(written->collection);
  EXPECT_EQ(shell("SELECT title, summary_md, format_label, summary_agent, topics, collection_id IS NULL FROM meetings;"),
            "Budget|## Notes|1:1|claude|[\"q3\"]|1\n");
}

class McpUpcoming : public AgentLibrary {};

TEST_F(McpUpcoming, AnEventSentAgainKeepsItsRowAndTheUsersAutoRecord) {
  const UpcomingInput standup{.title = "Standup", .attendees = {"Ann", "Bo"}, .source_app = "zoom",
                              .starts_at = 5000, .ends_at = 6000};
  auto first = store().set_upcoming_meetings("claude", {standup, {.title = "Lunch", .starts_at = 7000, .ends_at = 7000}});
  ASSERT_TRUE(first) << failure(first);
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ((*first)[0].attendees, (std::vector<std::string>{"Ann", "Bo"}));
  EXPECT_TRUE((*first)[1].attendees.empty());
  EXPECT_EQ(shell("SELECT external_id, attendees IS NULL FROM upcoming_meetings ORDER BY starts_at;"),
            "5000|standup|0\n7000|lunch|1\n");
  auto other = store().set_upcoming_meetings("codex", {standup});
  ASSERT_TRUE(other);

  // The user switches recording on; the same event, titled in another case,
  // keeps its row and that choice, and takes the new title.
  exec("UPDATE upcoming_meetings SET auto_record = 1 WHERE supplied_by = 'claude'");
  UpcomingInput again = standup;
  again.title = "STANDUP";
  auto second = store().set_upcoming_meetings("claude", {again});
  ASSERT_TRUE(second) << failure(second);
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ((*second)[0].id, (*first)[0].id);
  EXPECT_TRUE((*second)[0].auto_record);
  EXPECT_EQ((*second)[0].title, "STANDUP");
  again.auto_record = false;
  second = store().set_upcoming_meetings("claude", {again});
  ASSERT_TRUE(second);
  EXPECT_FALSE((*second)[0].auto_record);

  auto cleared = store().set_upcoming_meetings("claude", {});
  ASSERT_TRUE(cleared) << failure(cleared);
  EXPECT_TRUE(cleared->empty());
  EXPECT_EQ(shell("SELECT supplied_by, auto_record FROM upcoming_meetings;"), "codex|0\n");

  auto blank = store().set_upcoming_meetings(" ", {});
  EXPECT_EQ(failure(blank), "The meeting store failed: invalid: a supplier name is required.");
}

}  // namespace
}  // namespace qarn_mcp::store
