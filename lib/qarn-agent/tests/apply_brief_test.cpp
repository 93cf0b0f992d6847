// Saving a brief into the library, first and again: titles, facts, follow-ups
// and the stored brief.
#include "qarn_agent/brain/apply/apply_brief.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "brief_library.hpp"
#include "qarn_agent/brain/apply/matching.hpp"
#include "qarn_agent/brain/markdown.hpp"
#include "qarn_core/repo/briefs.hpp"
#include "qarn_core/repo/facts.hpp"
#include "qarn_core/repo/followups.hpp"

namespace qarn_agent::brain::apply {
namespace {

using schema::Brief;

constexpr std::string_view kApplyAgent = "Orvek";

class ApplyBriefTest : public testing::BriefLibrary {
 protected:
  ApplyBriefTest() {
    meeting_id_ = meeting("Weekly", 1'714'564'800'000);
    ann_ = person("Ann Lee");
    transcript(meeting_id_, {{"S1", 0, "Hello"}, {"S2", 1'000, "Hi"}});
    speaker(meeting_id_, "S1", "confirmed", ann_);
  }

  qarn_support::Result<ApplyCounts, ApplyError> apply(const Brief& brief, const Brief* previous = nullptr) {
    return apply_brief(store(), db_, view(meeting_id_), kApplyAgent, "claude-sonnet-5-5", brief, previous);
  }

  std::vector<qarn_core::repo::PersonFact> facts_of_ann(bool withdrawn = false) {
    auto facts = qarn_core::repo::FactRepo(db_).for_person(ann_, withdrawn);
    EXPECT_TRUE(facts);
    return facts ? *facts : std::vector<qarn_core::repo::PersonFact>{};
  }

  std::vector<std::string> follow_up_texts() {
    std::vector<std::string> texts;
    auto listed = qarn_core::repo::FollowUpRepo(db_).for_meeting(meeting_id_);
    EXPECT_TRUE(listed);
    for (const auto& f : *listed) texts.push_back(f.text);
    return texts;
  }

  Brief first_brief() {
    Brief b{.title = "Q3 planning", .format = "1:1", .tldr = "We planned Q3."};
    b.people = {{.name = "Ann Lee", .fact = "Leads the Berlin office."},
                {.speaker_key = label(meeting_id_, "S1"), .fact = "leads the berlin office"},
                {.speaker_key = label(meeting_id_, "S2"), .fact = "Likes tea."},
                {.name = "Ann Lee", .fact = "  "}};
    b.action_items = {{.text = "Send the deck", .owner = "ann lee", .due = "Friday"},
                      {.text = "Send the deck by Friday", .due = "Friday"}};
    return b;
  }

  std::string meeting_id_;
  std::string ann_;
};

TEST_F(ApplyBriefTest, FirstApplicationWritesSummaryBriefFactsAndFollowUps) {
  auto counts = apply(first_brief());
  ASSERT_TRUE(counts) << counts.error().message();
  EXPECT_EQ(*counts, (ApplyCounts{.facts_added = 1, .facts_unnamed = 1, .follow_ups_added = 2}));

  const auto now = view(meeting_id_);
  EXPECT_EQ(now.title, "Q3 planning");
  auto row = qarn_core::repo::BriefRepo(db_).get(meeting_id_);
  ASSERT_TRUE(row && *row && (*row)->body);
  auto stored = schema::from_json_text(*(*row)->body);
  ASSERT_TRUE(stored);
  ASSERT_TRUE(now.summary);
  EXPECT_EQ(now.summary->summary_markdown, markdown::render_markdown(*stored));
  EXPECT_EQ((*row)->model, "claude-sonnet-5-5");
  // The note about the unnamed speaker keeps its label and no name.
  ASSERT_EQ(stored->people.size(), 4u);
  EXPECT_TRUE(stored->people[0].named);
  EXPECT_EQ(stored->people[2].speaker_key, label(meeting_id_, "S2"));
  EXPECT_FALSE(stored->people[2].name);
  EXPECT_FALSE(stored->people[3].named);

  const auto facts = facts_of_ann();
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].text, "Leads the Berlin office.");
  EXPECT_EQ(facts[0].state.kind(), qarn_core::repo::FactState::High);
  EXPECT_EQ(facts[0].created_by, kApplyAgent);
  // Written in the same millisecond, the two follow-ups list in the order of
  // their random ids.
  EXPECT_THAT(follow_up_texts(),
              ::testing::UnorderedElementsAre("Send the deck (due Friday)", "Send the deck by Friday"));
  auto listed = qarn_core::repo::FollowUpRepo(db_).for_meeting(meeting_id_);
  ASSERT_TRUE(listed);
  for (const auto& f : *listed)
    EXPECT_EQ(f.owner_person_id, f.text == "Send the deck (due Friday)" ? std::optional(ann_) : std::nullopt) << f.text;
}

TEST_F(ApplyBriefTest, RepeatApplicationReconciles) {
  const Brief first = first_brief();
  ASSERT_TRUE(apply(first));
  // The user renames the meeting, confirms nothing yet, withdraws nothing.
  run("UPDATE meetings SET title = 'My own title' WHERE id = ?1", {meeting_id_});

  Brief second = first;
  second.title = "Q3 planning, again";
  second.people = {{.name = "Ann Lee", .fact = "Runs the budget."}};
  second.action_items = {{.text = "Send the final deck"}, {.text = "send the deck"}, {.text = "Book a room"}};
  auto counts = apply(second, &first);
  ASSERT_TRUE(counts) << counts.error().message();
  EXPECT_EQ(*counts, (ApplyCounts{.facts_added = 1, .facts_retracted = 1, .follow_ups_added = 1,
                                  .follow_ups_already_filed = 2}));
  EXPECT_EQ(view(meeting_id_).title, "My own title");
  const auto facts = facts_of_ann();
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].text, "Runs the budget.");
}

TEST_F(ApplyBriefTest, UserDecisionsOnFactsOutliveRegeneration) {
  ASSERT_TRUE(apply(first_brief()));
  // The user confirms the fact and withdraws one of their own choosing.
  run("UPDATE person_facts SET state = 'confirmed' WHERE person_id = ?1", {ann_});
  fact(ann_, "Works from home.", meeting_id_, std::nullopt, "retracted");

  Brief again = first_brief();
  again.people = {{.name = "Ann Lee", .fact = "Works from home!"}};
  auto counts = apply(again);
  ASSERT_TRUE(counts) << counts.error().message();
  EXPECT_EQ(counts->facts_added, 0u);
  EXPECT_EQ(counts->facts_retracted, 0u);
  const auto facts = facts_of_ann();
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].text, "Leads the Berlin office.");
}

TEST_F(ApplyBriefTest, DeletedPersonIsSkippedAndEmptyTitleReadsUntitled) {
  run("UPDATE meetings SET title = NULL WHERE id = ?1", {meeting_id_});
  Brief b = first_brief();
  b.title = " ";
  b.action_items.clear();
  run("DELETE FROM meeting_speakers WHERE meeting_id = ?1", {meeting_id_});
  auto counts = apply(b);
  ASSERT_TRUE(counts) << counts.error().message();
  EXPECT_EQ(counts->follow_ups_added, 0u);
  EXPECT_EQ(view(meeting_id_).title, "Untitled meeting");
}

TEST(ApplyBriefMatching, TitlesDueTextsAndSimilarity) {
  EXPECT_EQ(summary_title(std::nullopt, "Q3 planning", false, std::nullopt), "Q3 planning");
  EXPECT_EQ(summary_title("Mine", "Q3 planning", true, std::nullopt), "Mine");
  EXPECT_EQ(summary_title("Mine", "New", true, std::string("Mine")), "New");
  EXPECT_EQ(summary_title("Mine", "New", false, std::nullopt), "New");
  EXPECT_EQ(summary_title(std::nullopt, "", true, std::nullopt), "Untitled meeting");

  EXPECT_EQ(with_due("Send the deck", "Friday"), "Send the deck (due Friday)");
  EXPECT_EQ(with_due("Send the deck by Friday", " friday "), "Send the deck by Friday");
  EXPECT_EQ(with_due("Send", "  "), "Send");
  EXPECT_EQ(strip_due("Send the deck (due Friday)  "), "Send the deck");
  EXPECT_EQ(strip_due("Send (the deck)"), "Send (the deck)");
  EXPECT_EQ(normalize_text("Send the Deck!"), "send the deck");
  EXPECT_DOUBLE_EQ(similar_words("send the deck", "send the final deck"), 0.75);
  EXPECT_DOUBLE_EQ(similar_words("", ""), 0.0);
}

TEST(ApplyBriefMatching, SpeakerNamedPrefersExactAndRefusesTwoPeople) {
  using qarn_mcp::store::SpeakerView;
  const std::vector<SpeakerView> speakers{
      {.key = "S1", .name = "Ann", .label = "Speaker 1", .state = "confirmed", .person_id = "p1"},
      {.key = "S2", .name = "ann", .label = "Speaker 2", .state = "auto", .person_id = "p1"},
      {.key = "S3", .name = "Speaker 3", .label = "Speaker 3"},
      {.key = "S4", .name = "Bo", .label = "speaker 3"},
  };
  ASSERT_NE(speaker_named(speakers, "ANN"), nullptr);
  EXPECT_EQ(speaker_named(speakers, "ANN")->key, "S1");  // two speakers, one person
  EXPECT_EQ(speaker_named(speakers, "speaker 3")->key, "S4");  // exact before any case
  EXPECT_EQ(speaker_named(speakers, "SPEAKER 3"), nullptr);  // two different speakers
  EXPECT_EQ(speaker_named(speakers, "  "), nullptr);
  EXPECT_EQ(owner_for(speakers, OwnPerson{"me", "Mia"}, "mia"), "me");
  EXPECT_EQ(owner_for(speakers, OwnPerson{"me", "Mia"}, "Speaker 3"), std::nullopt);
}

}  // namespace
}  // namespace qarn_agent::brain::apply
