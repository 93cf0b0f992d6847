#include <gtest/gtest.h>

#include <algorithm>

#include "naming_support.hpp"
#include "qarn_core/naming/rename.hpp"
#include "qarn_identity/similarity.hpp"

namespace qarn_core::naming {
namespace answer_test {
namespace {

using qarn_test::voice_from_seed;
using voiceprints::Channel;
using voiceprints::SampleSource;

class NamingAnswerTest : public NamingFixture {
 protected:
  void SetUp() override {
    NamingFixture::SetUp();
    if (HasFatalFailure()) return;
    meeting_ = meeting();
  }

  // Three confirmed samples of voices unlike `kSpeakerVoice`, from another meeting.
  void far_samples(const std::string& person_id) {
    for (std::uint64_t seed : kFarSeeds) {
      add(sample_of(as_person(person_id), voice_from_seed(seed), 10 + static_cast<std::int64_t>(seed),
                    SampleSource::Confirmed, Channel::Mic, "earlier", "mic:" + std::to_string(seed)));
    }
  }

  static float best_far_similarity() {
    float best = -1;
    for (std::uint64_t seed : kFarSeeds)
      best = std::max(best, qarn_identity::cosine(voice_from_seed(kSpeakerVoice), voice_from_seed(seed)));
    return best;
  }

  std::int64_t samples_from(const std::string& key) {
    return count("SELECT COUNT(*) FROM voice_samples WHERE meeting_id = ?1 AND cluster_key = ?2", {meeting_, key});
  }

  static constexpr std::uint64_t kSpeakerVoice = 20;
  static constexpr std::uint64_t kFarSeeds[] = {101, 102, 103};
  std::string meeting_;
};

TEST_F(NamingAnswerTest, ANewPersonIsCreatedUnderTheTrimmedNameAndTheQuestionIsAnswered) {
  speaker(meeting_, "mic:0", std::nullopt, std::nullopt, "unknown");
  const auto question = ask(meeting_, "mic:0");
  auto named = reply(question, Answer{Answer::NewPerson{" Ada "}});
  ASSERT_TRUE(named) << named.error().debug();
  const auto* outcome = std::get_if<AnswerOutcome::Named>(&named->kind);
  ASSERT_NE(outcome, nullptr);
  EXPECT_EQ(outcome->meeting_ids, std::vector<std::string>{meeting_});
  EXPECT_FALSE(outcome->enrolled);  // no cached voice to learn from
  auto ada = db_->with_conn([&](Conn& conn) { return repo::PeopleRepo::get_in(conn, outcome->person_id); });
  ASSERT_TRUE(ada && *ada);
  EXPECT_EQ((*ada)->name, "Ada");
  EXPECT_TRUE((*ada)->keep_voice);
  EXPECT_FALSE((*ada)->is_owner);
  const auto row = speaker_row(meeting_, "mic:0");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->person_id, outcome->person_id);
  EXPECT_EQ(row->state, repo::SpeakerState::Confirmed);
  EXPECT_EQ(question_state(question), "answered");
}

TEST_F(NamingAnswerTest, AnAnsweredOrSkippedQuestionCannotBeAnsweredAgain) {
  speaker(meeting_, "mic:0", std::nullopt, std::nullopt, "unknown");
  const auto ada = someone("Ada");
  const auto question = ask(meeting_, "mic:0");
  auto skipped = reply(question, Answer{Answer::Skip{}});
  ASSERT_TRUE(skipped) << skipped.error().debug();
  EXPECT_EQ(*skipped, AnswerOutcome{AnswerOutcome::Skipped{}});
  EXPECT_EQ(question_state(question), "skipped");

  const auto before = dump();
  for (const Answer& again : {as(ada), Answer{Answer::Skip{}}, Answer{Answer::NotAPerson{}}}) {
    auto refused = reply(question, again);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Error::invalid("That question has already been answered."));
  }
  EXPECT_EQ(dump(), before);
}

TEST_F(NamingAnswerTest, ABlankNewNameCreatesNobody) {
  speaker(meeting_, "mic:0", std::nullopt, std::nullopt, "unknown");
  const auto question = ask(meeting_, "mic:0");
  const auto before = dump();
  auto refused = reply(question, Answer{Answer::NewPerson{" \t "}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::invalid("A person needs a name."));
  EXPECT_EQ(count("SELECT COUNT(*) FROM people"), 0);
  EXPECT_EQ(dump(), before);
}

TEST_F(NamingAnswerTest, AVoiceUnlikeThreeStoredSamplesIsAProbableWrongNameUntilForced) {
  const auto ada = someone("Ada");
  far_samples(ada);
  speaker(meeting_, "sys:0", std::nullopt, std::nullopt, "unknown");
  voice(meeting_, "sys:0", voice_from_seed(kSpeakerVoice), 40000, Channel::System);
  const auto question = ask(meeting_, "sys:0");
  const float best = best_far_similarity();
  ASSERT_LT(best + 0.00001f, 0.25f);

  const auto before = dump();
  auto doubted = reply(question, as(ada));
  ASSERT_TRUE(doubted) << doubted.error().debug();
  EXPECT_EQ(*doubted, AnswerOutcome{AnswerOutcome::ProbableWrongName{best}});
  EXPECT_TRUE(to_json(*doubted).value().starts_with(R"({"kind":"probableWrongName","bestSimilarity":)"));
  EXPECT_EQ(question_state(question), "open");
  EXPECT_EQ(dump(), before);

  auto forced = reply(question, as(ada), /*force=*/true);
  ASSERT_TRUE(forced) << forced.error().debug();
  EXPECT_EQ(*forced, (AnswerOutcome{AnswerOutcome::Named{ada, {meeting_}, true}}));
  EXPECT_EQ(to_json(*forced).value(),
            R"({"kind":"named","personId":")" + ada + R"(","meetingIds":[")" + meeting_ + R"("],"enrolled":true})");
  EXPECT_EQ(question_state(question), "answered");
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples WHERE owner_kind = 'person' AND owner_id = ?1 AND meeting_id = "
                  "?2 AND cluster_key = 'sys:0' AND source = 'confirmed' AND channel = 'system'",
                  {ada, meeting_}),
            1);
}

TEST_F(NamingAnswerTest, ShortSpeechIsNamedWithoutAVoiceTestOrSample) {
  const auto ada = someone("Ada");
  far_samples(ada);
  speaker(meeting_, "mic:0", std::nullopt, std::nullopt, "unknown");
  voice(meeting_, "mic:0", voice_from_seed(kSpeakerVoice), 29999);
  auto named = reply(ask(meeting_, "mic:0"), as(ada));
  ASSERT_TRUE(named) << named.error().debug();
  EXPECT_EQ(*named, (AnswerOutcome{AnswerOutcome::Named{ada, {meeting_}, false}}));
  EXPECT_EQ(samples_from("mic:0"), 0);
}

TEST_F(NamingAnswerTest, APersonWhoKeepsNoVoiceGetsNoSampleAndTheSpeakersVoiceIsForgotten) {
  const auto quiet = someone("Quinn", /*keep_voice=*/false);
  const auto other = someone("Ola");
  speaker(meeting_, "mic:0", other, std::nullopt, "suggested");
  exec("UPDATE meeting_speakers SET voice_hold = 1");
  voice(meeting_, "mic:0", voice_from_seed(kSpeakerVoice), 40000);
  add(sample_of(as_person(other), voice_from_seed(kSpeakerVoice), 5, SampleSource::Auto, Channel::Mic, meeting_,
                "mic:0"));

  auto named = reply(ask(meeting_, "mic:0", other), as(quiet));
  ASSERT_TRUE(named) << named.error().debug();
  EXPECT_EQ(*named, (AnswerOutcome{AnswerOutcome::Named{quiet, {meeting_}, false}}));
  EXPECT_EQ(samples_from("mic:0"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cluster_embeddings"), 0);
  // The hold stays: the voice is still that of somebody who keeps none.
  EXPECT_EQ(count("SELECT voice_hold FROM meeting_speakers"), 1);
}

TEST_F(NamingAnswerTest, NamingKeepsTheNamedPersonsSamplesOfTheSpeakerAndReleasesItsHold) {
  const auto ada = someone("Ada");
  const auto other = someone("Ola");
  speaker(meeting_, "mic:0", other, std::nullopt, "suggested");
  exec("UPDATE meeting_speakers SET voice_hold = 1");
  const auto kept = add(sample_of(as_person(ada), voice_from_seed(1), 5, SampleSource::Auto, Channel::Mic, meeting_,
                                  "mic:0"));
  add(sample_of(as_person(other), voice_from_seed(1), 6, SampleSource::Auto, Channel::Mic, meeting_, "mic:0"));

  ASSERT_TRUE(reply(ask(meeting_, "mic:0", other), as(ada)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples WHERE id = ?1", {kept}), 1);
  EXPECT_EQ(samples_from("mic:0"), 1);
  EXPECT_EQ(count("SELECT voice_hold FROM meeting_speakers"), 0);
}

TEST_F(NamingAnswerTest, NamingADecidedSpeakerSomebodyElseRecordsOneChange) {
  const auto ann = someone("Ann");
  const auto bea = someone("Bea");
  speaker(meeting_, "mic:0", ann, std::nullopt, "auto");
  auto named = reply(ask(meeting_, "mic:0", ann), as(bea));
  ASSERT_TRUE(named) << named.error().debug();
  auto recorded = changes();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].identity_or_person, ann);
  EXPECT_EQ(recorded[0].from_label, "Ann");
  EXPECT_EQ(recorded[0].to_person_id, bea);
  EXPECT_EQ(recorded[0].meeting_ids, std::vector<std::string>{meeting_});
  EXPECT_EQ(count("SELECT COUNT(*) FROM identity_changes WHERE notified_at IS NULL"), 1);

  // Bea again: nothing changed hands.
  ASSERT_TRUE(rename_speaker(*db_, *vault_, meeting_, "mic:0", as(bea), false));
  EXPECT_EQ(changes().size(), 1u);
}

TEST_F(NamingAnswerTest, AnIdentityOfSomebodyElseLetsGoOfTheSpeakerAndKeepsItsOtherSamples) {
  const auto ann = someone("Ann");
  const auto bea = someone("Bea");
  const auto anns_voice = identity("Unknown-0003", ann);
  speaker(meeting_, "mic:0", ann, anns_voice, "suggested");
  const auto from_here = add(sample_of(voiceprints::OwnerRef::identity(anns_voice, ""), voice_from_seed(1), 5,
                                       SampleSource::Auto, Channel::Mic, meeting_, "mic:0"));
  const auto elsewhere = add(sample_of(voiceprints::OwnerRef::identity(anns_voice, ""), voice_from_seed(2), 6,
                                       SampleSource::Auto, Channel::Mic, "earlier", "mic:0"));

  ASSERT_TRUE(reply(ask(meeting_, "mic:0", ann), as(bea)));
  const auto row = speaker_row(meeting_, "mic:0");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->person_id, bea);
  EXPECT_EQ(row->identity_id, std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples WHERE id = ?1", {from_here}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples WHERE id = ?1", {elsewhere}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM identities WHERE id = ?1 AND person_id = ?2", {anns_voice, ann}), 1);
  // A suggestion is no decided name: nothing changed hands.
  EXPECT_TRUE(changes().empty());
}

TEST_F(NamingAnswerTest, NotAPersonRejectsTheSpeakerAndForgetsItsVoice) {
  const auto ann = someone("Ann");
  const auto unnamed = identity("Unknown-0001");
  speaker(meeting_, "mic:0", ann, unnamed, "auto");
  voice(meeting_, "mic:0", voice_from_seed(1), 40000);
  add(sample_of(as_person(ann), voice_from_seed(1), 5, SampleSource::Auto, Channel::Mic, meeting_, "mic:0"));
  const auto question = ask(meeting_, "mic:0", ann);
  const auto second = ask(meeting_, "mic:0");

  auto rejected = reply(question, Answer{Answer::NotAPerson{}});
  ASSERT_TRUE(rejected) << rejected.error().debug();
  EXPECT_EQ(*rejected, AnswerOutcome{AnswerOutcome::NotAPerson{}});
  const auto row = speaker_row(meeting_, "mic:0");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->state, repo::SpeakerState::Rejected);
  EXPECT_EQ(row->person_id, std::nullopt);
  EXPECT_EQ(row->identity_id, unnamed);
  EXPECT_EQ(samples_from("mic:0"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cluster_embeddings"), 0);
  EXPECT_EQ(question_state(question), "answered");
  EXPECT_EQ(question_state(second), "answered");
}

TEST_F(NamingAnswerTest, RefusalsNameWhatIsMissingAndChangeNothing) {
  speaker(meeting_, "mic:0", std::nullopt, std::nullopt, "unknown");
  const auto unguessed = ask(meeting_, "mic:0");
  const auto gone_guess = ask(meeting_, "mic:0", "01J00000000000000000000000");
  const auto no_speaker = ask(meeting_, "mic:9");
  const auto ada = someone("Ada");
  const struct {
    std::string question;
    Answer given;
    Error expected;
  } cases[] = {
      {unguessed, Answer{Answer::AcceptGuess{}}, Error::invalid("There is no suggestion to accept.")},
      {gone_guess, Answer{Answer::AcceptGuess{}}, Error::not_found("person 01J00000000000000000000000")},
      {unguessed, as("01J0000000000000000000000X"), Error::not_found("person 01J0000000000000000000000X")},
      {no_speaker, as(ada), Error::not_found("speaker mic:9 of " + meeting_)},
      {"01J0000000000000000000000Q", as(ada), Error::not_found("question 01J0000000000000000000000Q")},
  };
  const auto before = dump();
  for (const auto& c : cases) {
    auto refused = reply(c.question, c.given);
    ASSERT_FALSE(refused) << c.expected.message();
    EXPECT_EQ(refused.error(), c.expected) << refused.error().debug();
  }
  // Nobody is created for a speaker that does not exist.
  auto unnamed = reply(no_speaker, Answer{Answer::NewPerson{"Ada"}});
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(dump(), before);
}

}  // namespace
}  // namespace answer_test
}  // namespace qarn_core::naming
