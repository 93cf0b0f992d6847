#include <gtest/gtest.h>

#include "agent_library.hpp"
#include "qarn_support/text.hpp"

namespace qarn_mcp::store {
namespace {

using testing::AgentLibrary;
using testing::failure;

class McpPeopleStore : public AgentLibrary {
 protected:
  std::string fact(const std::string& person_id, const std::string& text, const std::string& state,
                   std::optional<std::string> meeting_id, std::int64_t created_at) {
    std::string id = qarn_core::new_id();
    exec("INSERT INTO person_facts (id, person_id, text, meeting_id, source_ms, state, created_by, created_at) "
         "VALUES (?1, ?2, ?3, ?4, 5, ?5, 'claude', ?6)",
         {id, person_id, text, meeting_id, state, created_at});
    return id;
  }
};

TEST_F(McpPeopleStore, PersonPageMarksHowEachMeetingMatchedAndHidesRetractedFacts) {
  const auto ann = person("Ann");
  const auto confirmed = meeting("Confirmed", 3000);
  const auto guessed = meeting("Guessed", 2000);
  const auto by_voice = meeting("By voice", 1000);
  speaker(confirmed, "mic:0", ann, "confirmed", 700);
  speaker(guessed, "mic:0", ann, "auto", 300);
  exec("INSERT INTO identities (id, label, person_id, created_at) VALUES ('I1', 'voice 1', ?1, 1)", {ann});
  speaker(by_voice, "mic:0", std::nullopt, "suggested", 200, "I1");
  fact(ann, "Leads the Q3 budget", "confirmed", confirmed, 10);
  fact(ann, "Moved to Berlin", "retracted", std::nullopt, 11);
  fact(ann, "Likes tea", "high", "01HZ8X9K2M4N6P8Q0R2S4T6V8W", 12);
  exec("INSERT INTO follow_ups (id, meeting_id, text, owner_person_id, state, created_at) "
       "VALUES ('F1', ?1, 'Send deck', ?2, 'done', 5), ('F2', NULL, 'Book room', ?2, 'open', 1)",
       {confirmed, ann});

  std::string lower = qarn_support::ascii_lower(ann);
  auto page = store().get_person(lower);
  ASSERT_TRUE(page) << failure(page);
  EXPECT_EQ(page->person.name, "Ann");
  EXPECT_EQ(page->talk_ms, 1200);
  ASSERT_EQ(page->meetings.size(), 3u);
  EXPECT_EQ(page->meetings[0].person_match, "confirmed");
  EXPECT_EQ(page->meetings[1].person_match, "auto");
  EXPECT_EQ(page->meetings[2].id, by_voice);
  EXPECT_EQ(page->meetings[2].person_match, "suggested");
  ASSERT_EQ(page->facts.size(), 2u);
  EXPECT_EQ(page->facts[0].meeting_title, "Confirmed");
  EXPECT_TRUE(page->facts[0].meeting_started_at);
  EXPECT_FALSE(page->facts[1].meeting_title);  // the meeting is gone
  ASSERT_EQ(page->commitments.size(), 2u);
  EXPECT_EQ(page->commitments[0].text, "Book room");  // open first

  auto missing = store().get_person("01hz8x9k2m4n6p8q0r2s4t6v8w");
  EXPECT_EQ(failure(missing), "No person has the id 01HZ8X9K2M4N6P8Q0R2S4T6V8W. Use list_people to find the right id.");

  auto listed = store().list_people(" an");
  ASSERT_TRUE(listed) << failure(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].meeting_count, 3u);
  EXPECT_EQ((*listed)[0].last_heard_at, "1970-01-01T00:00:03.000Z");
}

TEST_F(McpPeopleStore, UpdateChecksEverythingBeforeWritingAnything) {
  const auto ann = person("Ann");
  const auto bo = person("Bo");
  const auto met = meeting("Met", 1000);
  const auto bos_fact = fact(bo, "Bo's fact", "high", std::nullopt, 1);
  exec("UPDATE people SET role = 'Lead' WHERE id = ?1", {ann});
  const std::string before = dump();

  const struct {
    PersonUpdate update;
    std::string message;
  } refusals[] = {
      {{.person_id = "01HZ8X9K2M4N6P8Q0R2S4T6V8W", .role = "CEO"},
       "No person has the id 01HZ8X9K2M4N6P8Q0R2S4T6V8W. Use list_people to find the right id."},
      {{.person_id = ann,
        .add_facts = {{.text = "Good", .meeting_id = met, .state = "high"},
                      {.text = "Bad", .meeting_id = "01hz8x9k2m4n6p8q0r2s4t6v8w", .state = "high"}},
        .role = "CEO"},
       "No meeting has the id 01HZ8X9K2M4N6P8Q0R2S4T6V8W. Use list_meetings or search_meetings to find it."},
      {{.person_id = ann, .retract_fact_ids = {bos_fact}, .org = "Acme"},
       "This person has no fact with the id " + bos_fact + ". get_person lists their facts."},
      // Fails in the writes, after the role change, which goes with it.
      {{.person_id = ann, .add_facts = {{.text = "Odd", .meeting_id = met, .state = "maybe"}}, .role = "CEO"},
       "The meeting store failed: invalid: unknown fact state."},
  };
  for (const auto& c : refusals) EXPECT_EQ(failure(store().update_person("claude", c.update)), c.message);
  EXPECT_EQ(dump(), before);

  auto page = store().update_person(
      "claude", {.person_id = ann, .add_facts = {{.text = "Runs Q3", .meeting_id = met, .state = "confirmed", .source_ms = 42}},
                 .org = " Acme "});
  ASSERT_TRUE(page) << failure(page);
  EXPECT_EQ(page->person.role, "Lead");
  EXPECT_EQ(page->person.org, "Acme");
  ASSERT_EQ(page->facts.size(), 1u);
  EXPECT_EQ(shell("SELECT text, meeting_id = '" + met + "', source_ms, state, created_by FROM person_facts "
                  "WHERE person_id = '" + ann + "';"),
            "Runs Q3|1|42|confirmed|claude\n");
  EXPECT_EQ(shell("SELECT role, org, updated_by FROM people WHERE id = '" + ann + "';"), "Lead|Acme|claude\n");

  // Withdrawing twice is accepted; a role of spaces clears it.
  const auto fact_id = page->facts[0].id;
  for (int i = 0; i < 2; ++i) {
    page = store().update_person("codex", {.person_id = ann, .retract_fact_ids = {fact_id}, .role = "  "});
    ASSERT_TRUE(page) << failure(page);
    EXPECT_TRUE(page->facts.empty());
  }
  EXPECT_EQ(shell("SELECT state, retracted_by FROM person_facts WHERE id = '" + fact_id +
                  "'; SELECT role IS NULL FROM people WHERE id = '" + ann + "';"),
            "retracted|codex\n1\n");
}

TEST_F(McpPeopleStore, EvidenceNeedsAKeyOfTheMeetingAndGuessesAUniqueName) {
  const auto ann = person("Ann Lee");
  const auto id = meeting("Intro", 1000);
  transcript(id, {{"system:1", 0, 1000, "I am Ann"}});
  speaker(id, "mic:0", std::nullopt, "unknown");
  exec("INSERT INTO questions (id, meeting_id, speaker_key, rank, state, created_at) "
       "VALUES ('Q1', ?1, 'mic:0', 1, 'open', 1)",
       {id});
  const std::string before = dump();

  auto unknown = store().propose_speaker_evidence("claude", {.meeting_id = id, .speaker_key = " mic:9 "});
  EXPECT_EQ(failure(unknown), "This meeting has no speaker mic:9. get_meeting lists the speaker keys.");
  EXPECT_EQ(unknown.error().kind(), StoreError::Kind::Invalid);
  EXPECT_EQ(dump(), before);

  // A key only on the turns is accepted; no question, no guess.
  auto spoken = store().propose_speaker_evidence(
      "claude", {.meeting_id = id, .speaker_key = "system:1", .person_name = "Ann Lee", .quote = "I am Ann"});
  ASSERT_TRUE(spoken) << failure(spoken);
  EXPECT_FALSE(spoken->question_id);

  auto guessed = store().propose_speaker_evidence(
      "claude", {.meeting_id = id, .speaker_key = " mic:0 ", .person_name = " ann lee ", .quote = "q", .source_ms = 7});
  ASSERT_TRUE(guessed) << failure(guessed);
  EXPECT_EQ(guessed->question_id, "Q1");
  EXPECT_EQ(guessed->guess_person_id, ann);
  EXPECT_EQ(shell("SELECT speaker_key, person_name, source_ms, created_by FROM speaker_evidence WHERE id = '" +
                  guessed->id + "'; SELECT guess_person_id = '" + ann + "' FROM questions;"),
            "mic:0| ann lee |7|claude\n1\n");

  person("ANN LEE");
  exec("UPDATE questions SET guess_person_id = NULL");
  auto two = store().propose_speaker_evidence("claude", {.meeting_id = id, .speaker_key = "mic:0", .person_name = "Ann Lee"});
  ASSERT_TRUE(two) << failure(two);
  EXPECT_FALSE(two->question_id);
  EXPECT_FALSE(two->guess_person_id);
}

}  // namespace
}  // namespace qarn_mcp::store
