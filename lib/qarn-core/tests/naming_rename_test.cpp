#include <gtest/gtest.h>

#include "naming_support.hpp"
#include "qarn_core/naming/rename.hpp"

namespace qarn_core::naming {
namespace rename_test {
namespace {

using qarn_test::voice_from_seed;
using voiceprints::Channel;
using voiceprints::SampleSource;

class NamingRenameTest : public NamingFixture {
 protected:
  void SetUp() override {
    NamingFixture::SetUp();
    if (HasFatalFailure()) return;
    meeting_ = meeting();
  }

  Result<AnswerOutcome> rename(const std::string& key, const Answer& given) {
    return rename_speaker(*db_, *vault_, meeting_, key, given, false);
  }
  Result<void> undo(const std::string& key) { return undo_auto(*db_, *vault_, meeting_, key); }

  std::string meeting_;
};

TEST_F(NamingRenameTest, AcceptingTheGuessConfirmsTheAutomaticPersonWithoutAChange) {
  const auto ann = someone("Ann");
  speaker(meeting_, "mic:0", ann, std::nullopt, "auto");
  const auto question = ask(meeting_, "mic:0", ann);
  auto named = rename("mic:0", Answer{Answer::AcceptGuess{}});
  ASSERT_TRUE(named) << named.error().debug();
  EXPECT_EQ(*named, (AnswerOutcome{AnswerOutcome::Named{ann, {meeting_}, false}}));
  EXPECT_EQ(speaker_row(meeting_, "mic:0")->state, repo::SpeakerState::Confirmed);
  EXPECT_EQ(question_state(question), "answered");
  EXPECT_TRUE(changes().empty());
}

TEST_F(NamingRenameTest, NotAPersonRejectsTheSpeaker) {
  const auto ann = someone("Ann");
  speaker(meeting_, "mic:0", ann, std::nullopt, "confirmed");
  auto rejected = rename("mic:0", Answer{Answer::NotAPerson{}});
  ASSERT_TRUE(rejected) << rejected.error().debug();
  EXPECT_EQ(*rejected, AnswerOutcome{AnswerOutcome::NotAPerson{}});
  EXPECT_EQ(speaker_row(meeting_, "mic:0")->state, repo::SpeakerState::Rejected);
  EXPECT_EQ(speaker_row(meeting_, "mic:0")->person_id, std::nullopt);
}

TEST_F(NamingRenameTest, RefusalsChangeNothing) {
  const auto ann = someone("Ann");
  speaker(meeting_, "mic:0", std::nullopt, std::nullopt, "unknown");
  // A speaker whose person is gone has no suggestion either.
  speaker(meeting_, "mic:1", "01J00000000000000000000000", std::nullopt, "auto");
  const struct {
    std::string key;
    Answer given;
    Error expected;
  } cases[] = {
      {"mic:0", Answer{Answer::Skip{}}, Error::invalid("There is nothing to skip here.")},
      {"mic:0", Answer{Answer::AcceptGuess{}}, Error::invalid("There is no suggestion to accept.")},
      {"mic:1", Answer{Answer::AcceptGuess{}}, Error::invalid("There is no suggestion to accept.")},
      {"mic:7", Answer{Answer::Person{ann}}, Error::not_found("speaker mic:7 of " + meeting_)},
      {"mic:7", Answer{Answer::NotAPerson{}}, Error::not_found("speaker mic:7 of " + meeting_)},
  };
  const auto before = dump();
  for (const auto& c : cases) {
    auto refused = rename(c.key, c.given);
    ASSERT_FALSE(refused) << c.expected.message();
    EXPECT_EQ(refused.error(), c.expected) << refused.error().debug();
  }
  EXPECT_EQ(dump(), before);
}

TEST_F(NamingRenameTest, UndoLeavesTheAutomaticNameAsASuggestionAndDropsOnlyAutomaticSamples) {
  const auto me = someone("Me", true, true);
  speaker(meeting_, "mic:0", me, std::nullopt, "owner");
  add(sample_of(as_person(me), voice_from_seed(1), 5, SampleSource::Auto, Channel::Mic, meeting_, "mic:0"));
  const auto confirmed =
      add(sample_of(as_person(me), voice_from_seed(1), 6, SampleSource::Confirmed, Channel::Mic, meeting_, "mic:0"));
  const auto question = ask(meeting_, "mic:1");

  auto undone = undo("mic:0");
  ASSERT_TRUE(undone) << undone.error().debug();
  const auto row = speaker_row(meeting_, "mic:0");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->state, repo::SpeakerState::Suggested);
  EXPECT_EQ(row->person_id, me);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples WHERE id = ?1", {confirmed}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM questions"), 1);
  EXPECT_EQ(question_state(question), "open");
  EXPECT_TRUE(changes().empty());

  const auto before = dump();
  for (const char* state : {"suggested", "confirmed", "unknown", "rejected", "short"}) {
    exec("UPDATE meeting_speakers SET state = ?1", {state});
    auto refused = undo("mic:0");
    ASSERT_FALSE(refused) << state;
    EXPECT_EQ(refused.error(), Error::invalid("Only a name the app chose by itself can be undone.")) << state;
  }
  exec("UPDATE meeting_speakers SET state = 'suggested'");
  auto missing = undo("mic:5");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::not_found("speaker mic:5 of " + meeting_));
  EXPECT_EQ(dump(), before);
}

}  // namespace
}  // namespace rename_test
}  // namespace qarn_core::naming
