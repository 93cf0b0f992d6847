// The speakers of an imported transcript as agents see them: by the labels
// their file gave them, in the meeting's speakers, its turns, the meeting
// list and transcript search hits alike.
#include <gtest/gtest.h>

#include <map>

#include "agent_library.hpp"

namespace qarn_mcp::store {
namespace {

using testing::AgentLibrary;
using testing::failure;

class McpImportedSpeakers : public AgentLibrary {
 protected:
  std::string imported_meeting() {
    const auto id = meeting("voices", 1000);
    transcript(id, {{"imp:0", 0, 1000, "budget first"}, {"imp:1", 1000, 2000, "the budget again"},
                    {"imp:2", 2000, 3000, "budget later"}, {std::nullopt, 3000, 4000, "a budget aside"}});
    // A text-only import has turns but no words.
    exec("DELETE FROM words WHERE meeting_id = ?1", {id});
    for (const auto& [key, label] : {std::pair{"imp:0", "Mara Lind"}, {"imp:1", "佐藤 花子"}, {"imp:2", "ليلى حداد"}})
      exec("INSERT INTO imported_speaker_labels (meeting_id, speaker_key, label, state) "
           "VALUES (?1, ?2, ?3, 'from_transcript')",
           {id, key, label});
    return id;
  }
};

TEST_F(McpImportedSpeakers, AMeetingNamesThemByTheirLabels) {
  const auto id = imported_meeting();
  auto view = store().get_meeting(id, false);
  ASSERT_TRUE(view) << failure(view);
  std::vector<std::string> names, turns;
  for (const auto& speaker : view->speakers) {
    names.push_back(speaker.name);
    if (speaker.key != "unknown") {
      EXPECT_EQ(speaker.label, speaker.name) << speaker.key;
      EXPECT_EQ(speaker.state, "from_transcript") << speaker.key;
    }
  }
  for (const auto& turn : view->turns) turns.push_back(turn.speaker);
  EXPECT_EQ(names, (std::vector<std::string>{"Mara Lind", "佐藤 花子", "ليلى حداد", "Unknown"}));
  EXPECT_EQ(turns, (std::vector<std::string>{"Mara Lind", "佐藤 花子", "ليلى حداد", "Unknown"}));

  auto listed = store().list_meetings({.limit = 10});
  ASSERT_TRUE(listed) << failure(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].speakers, (std::vector<std::string>{"Mara Lind", "佐藤 花子", "ليلى حداد", "Unknown"}));
}

TEST_F(McpImportedSpeakers, SearchHitsNameThemByTheirLabels) {
  imported_meeting();
  auto hits = store().search_meetings("budget", {.limit = 10}, {});
  ASSERT_TRUE(hits) << failure(hits);
  std::map<std::int64_t, std::optional<std::string>> by_start;
  for (const auto& hit : *hits) by_start[hit.start_ms.value_or(-1)] = hit.speaker;
  EXPECT_EQ(by_start, (std::map<std::int64_t, std::optional<std::string>>{
                          {0, "Mara Lind"}, {1000, "佐藤 花子"}, {2000, "ليلى حداد"}, {3000, "Unknown"}}));
}

}  // namespace
}  // namespace qarn_mcp::store
