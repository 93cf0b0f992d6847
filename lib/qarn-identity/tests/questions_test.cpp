#include "qarn_identity/questions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qarn_identity::questions {
namespace {

using assign::Assignment;
using assign::Decision;

Assignment outcome(const char* key, std::optional<Assignee> assignee, Decision decision, std::uint64_t speech_ms,
                   float score = 0) {
  return Assignment{.speaker_key = key, .assignee = std::move(assignee), .speech_ms = speech_ms, .score = score,
                    .decision = decision};
}

const OwnerRef kAnn = OwnerRef::person(PersonId{"ann"});
const OwnerRef kKnownVoice = OwnerRef::identity("id1", "Unknown-0001");

std::vector<std::string> keys_of(const std::vector<QuestionSpec>& specs) {
  std::vector<std::string> keys;
  for (const auto& s : specs) keys.push_back(s.speaker_key);
  return keys;
}

TEST(RankQuestions, WhoIsAskedAboutAndHowMuch) {
  struct Case {
    const char* name;
    Assignment assignment;
    std::optional<Ask> ask;  // none: no question
    float rank;
  } cases[] = {
      {"undecided person", outcome("mic:0", Assignee{kAnn}, Decision::Undecided, 20000, 0.65f),
       Ask{Ask::Confirm{PersonId{"ann"}}}, 0.35f * 20.0f},
      {"sure beyond 1", outcome("mic:0", Assignee{kAnn}, Decision::Undecided, 20000, 1.2f),
       Ask{Ask::Confirm{PersonId{"ann"}}}, 0.0f},
      {"decided person", outcome("mic:0", Assignee{kAnn}, Decision::Decided, 20000, 0.9f), std::nullopt, 0},
      {"decided identity", outcome("mic:0", Assignee{kKnownVoice}, Decision::Decided, 20000, 0.9f),
       Ask{Ask::Identity{IdentityRef{"id1", "Unknown-0001"}}}, 20.0f},
      {"new voice", outcome("mic:0", Assignee{Assignee::New{"Unknown-0002"}}, Decision::NewIdentity, 45000),
       Ask{Ask::New{"Unknown-0002"}}, 45.0f},
      {"short", outcome("mic:0", std::nullopt, Decision::Short, 9000), std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto specs = rank_questions(std::vector{c.assignment}, {});
    if (!c.ask) {
      EXPECT_TRUE(specs.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(specs.size(), 1u) << c.name;
    EXPECT_EQ(specs[0].ask, *c.ask) << c.name;
    EXPECT_FLOAT_EQ(specs[0].rank, c.rank) << c.name;
  }
  EXPECT_TRUE(rank_questions({}, {}).empty());
}

TEST(RankQuestions, RecurringUnnamedVoicesComeFirst) {
  const std::vector assignments{
      outcome("mic:0", Assignee{Assignee::New{"Unknown-0002"}}, Decision::NewIdentity, 600000),
      outcome("sys:1", Assignee{kKnownVoice}, Decision::Undecided, 16000),
  };
  // Met in 3 other meetings: flagged, ahead of a far larger rank.
  EXPECT_EQ(keys_of(rank_questions(assignments, {{kKnownVoice, 3}})), (std::vector<std::string>{"sys:1", "mic:0"}));
  const auto at_two = rank_questions(assignments, {{OwnerRef::identity("id1", "renamed"), 2}});
  EXPECT_EQ(keys_of(at_two), (std::vector<std::string>{"mic:0", "sys:1"}));
  EXPECT_FLOAT_EQ(at_two[1].rank, 3 * 16.0f);
}

TEST(RankQuestions, AsksAtMostThreeWithTiesBySpeakerKey) {
  const auto fresh = [](const char* key, std::uint64_t ms) {
    return outcome(key, Assignee{Assignee::New{std::string("Unknown-") + key}}, Decision::NewIdentity, ms);
  };
  const auto specs =
      rank_questions(std::vector{fresh("sys:0", 20000), fresh("mic:2", 10000), fresh("mic:0", 20000), fresh("mix:0", 30000)}, {});
  EXPECT_EQ(keys_of(specs), (std::vector<std::string>{"mix:0", "mic:0", "sys:0"}));
}

}  // namespace
}  // namespace qarn_identity::questions
