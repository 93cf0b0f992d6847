#include <gtest/gtest.h>

#include "agent_library.hpp"

namespace qarn_mcp::store::collection_people_queries_test {
namespace {

using testing::failure;

class McpCollectionPeopleQueries : public testing::AgentLibrary {};

TEST_F(McpCollectionPeopleQueries, AnEmptyCollectionCountsNoMeetingsAndKeepsItsAgent) {
  const auto empty = collection("Hiring", std::string("col_work"));
  exec("UPDATE collections SET agent_name = 'claude' WHERE id = ?1", {empty});
  meeting("Filed", 1000, "col_work");
  auto listed = store().list_collections();
  ASSERT_TRUE(listed) << failure(listed);
  const auto hiring = std::ranges::find(*listed, empty, &CollectionItem::id);
  ASSERT_NE(hiring, listed->end());
  EXPECT_EQ(hiring->meetings, 0u);
  EXPECT_EQ(hiring->meetings_total, 0u);
  EXPECT_EQ(hiring->agent, "claude");
  EXPECT_EQ(hiring->parent, "Work");
  EXPECT_EQ(hiring->top_level, "Work");
}

TEST_F(McpCollectionPeopleQueries, SpeakersComeByOrdinalThenKeysWithoutOneByteByByte) {
  const auto id = meeting("Sync", 1000);
  transcript(id, {{"sys:1", 500, 900, "hello"}});
  speaker(id, "sys:9", std::nullopt, "unknown");  // a row gives an ordinal too
  // Turns without words give keys that have no ordinal.
  for (const auto& [key, start] : std::vector<std::pair<std::optional<std::string>, int>>{
           {"mic:2", 100}, {"mic:10", 200}, {std::nullopt, 300}})
    exec("INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text) "
         "VALUES (?1, ?2, 'mic', ?3, ?4, ?5, 'x')",
         {qarn_core::new_id(), id, key, start, start + 50});
  auto view = store().get_meeting(id, false);
  ASSERT_TRUE(view) << failure(view);
  std::vector<std::string> keys;
  for (const auto& speaker : view->speakers) keys.push_back(speaker.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"sys:1", "sys:9", "mic:10", "mic:2", "unknown"}));
}

TEST_F(McpCollectionPeopleQueries, OnlyConfirmedOrAutoSpeakersMatchAPerson) {
  const auto ann = person("Ann");
  const auto suggested = meeting("Suggested", 1000);
  const auto mixed = meeting("Mixed", 2000);
  const auto automatic = meeting("Auto", 3000);
  speaker(suggested, "mic:1", ann, "suggested");
  speaker(mixed, "mic:1", ann, "auto");
  speaker(mixed, "mic:2", ann, "confirmed");
  speaker(automatic, "mic:1", ann, "auto");
  auto matches = store().person_matches(ann);
  ASSERT_TRUE(matches) << failure(matches);
  EXPECT_EQ(*matches, (std::map<std::string, std::string>{{mixed, "confirmed"}, {automatic, "auto"}}));
}

TEST_F(McpCollectionPeopleQueries, NamesCompareTrimmedIgnoringOnlyAsciiCase) {
  const auto ilse = person("Ilse");
  person("Åsa");
  const struct {
    std::string reference;
    PersonLookup::Outcome outcome;
  } cases[] = {
      {"  ilse ", PersonLookup::Outcome::Found},
      {"ILSE", PersonLookup::Outcome::Found},
      {"åsa", PersonLookup::Outcome::Nobody},
      {"Åsa", PersonLookup::Outcome::Found},
  };
  for (const auto& c : cases) {
    auto found = store().lookup_person(c.reference);
    ASSERT_TRUE(found) << failure(found);
    EXPECT_EQ(found->outcome, c.outcome) << c.reference;
  }
  EXPECT_EQ(store().lookup_person(" ilse ")->person_id, ilse);
}

}  // namespace
}  // namespace qarn_mcp::store::collection_people_queries_test
