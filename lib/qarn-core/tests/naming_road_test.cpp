// A name the user gives in one meeting is known in the next: two recorded
// meetings run through the pipeline and the fake engine program, with the
// same far-side voice. Naming that voice "Ada" in the first keeps a sample of
// it, so the second meeting gives her speaker to Ada by itself, without
// asking.
#include <gtest/gtest.h>

#include "pipeline_fake_engine_road.hpp"
#include "pipeline_wav_support.hpp"
#include "qarn_core/naming/answer.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/questions.hpp"
#include "qarn_core/repo/speakers.hpp"
#include "speaker_sidecar.hpp"
#include "temp_dir.hpp"
#include "test_voices.hpp"

namespace qarn_core::naming {
namespace road_test {
namespace {

namespace fs = std::filesystem;
namespace fake = pipeline::testing_support;

// A recorded call: the person at the computer talks for 20 s, Ada on the far
// side for 40 s, enough for a voice sample.
Result<std::string> record_call_with_ada(const Db& db, const fs::path& root, std::int64_t started_at,
                                         const qarn_test::Voice& ada) {
  const repo::NewMeeting call{"Call", started_at, repo::Source::zoom, "dev"};
  auto meeting = QARN_TRY(repo::MeetingRepo(db).create(call));
  const fs::path folder = root / "meetings" / meeting.id;
  fs::create_directories(folder);
  fake::write_wav(folder / "mic.wav", 16000 * 42);
  fake::write_wav(folder / "system.wav", 16000 * 42);
  const bool written =
      qarn_test::write_speaker_sidecar(folder / "mic.wav", {{0, 20000, 0}}, {{0, qarn_test::voice_from_seed(1)}}) &&
      qarn_test::write_speaker_sidecar(folder / "system.wav", {{0, 40000, 0}}, {{0, ada}});
  if (!written) return fail(Error::io_message("cannot write the speaker sidecars"));
  return meeting.id;
}

std::optional<repo::Question> open_question(const Db& db, const std::string& meeting_id, const std::string& key) {
  auto questions = repo::QuestionRepo(db).for_meeting(meeting_id);
  EXPECT_TRUE(questions) << questions.error().debug();
  for (const auto& q : questions.value_or(std::vector<repo::Question>{}))
    if (q.speaker_key == key && q.state == repo::QuestionState::Open) return q;
  return std::nullopt;
}

TEST(NamingRoad, AdaNamedInOneMeetingIsRecognisedInTheNextWithoutAQuestion) {
  qarn_test::TempDir dir;
  const fs::path root = dir.path();
  auto opened = Db::open(root / "corvane.db");
  ASSERT_TRUE(opened) << opened.error().message();
  fake::EngineRoad road(std::move(*opened), root);
  const Db& db = road.db();
  const auto ada_voice = qarn_test::voice_from_seed(7);

  auto first = record_call_with_ada(db, root, 1'000'000, ada_voice);
  ASSERT_TRUE(first) << first.error().message();
  auto ran = road.process(*first);
  ASSERT_TRUE(ran) << ran.error().message();
  const auto asked = open_question(db, *first, "sys:0");
  ASSERT_TRUE(asked) << "no question about the far side";

  auto vault = voiceprints::VoiceVault::open(db, root);
  ASSERT_TRUE(vault) << vault.error().message();
  auto named = answer(db, *vault, asked->id, Answer{Answer::NewPerson{"Ada"}}, false);
  ASSERT_TRUE(named) << named.error().message();
  const auto* outcome = std::get_if<AnswerOutcome::Named>(&named->kind);
  ASSERT_NE(outcome, nullptr) << to_json(*named).value_or("");
  EXPECT_EQ(outcome->meeting_ids, std::vector<std::string>{*first});
  EXPECT_TRUE(outcome->enrolled);

  // Another take of the same voice, as a later call would give.
  auto second = record_call_with_ada(db, root, 2'000'000, qarn_test::close_voice(ada_voice));
  ASSERT_TRUE(second) << second.error().message();
  ran = road.process(*second);
  ASSERT_TRUE(ran) << ran.error().message();

  auto meeting = repo::MeetingRepo(db).get(*second);
  ASSERT_TRUE(meeting && *meeting);
  EXPECT_EQ((*meeting)->status, repo::Status::ready) << (*meeting)->error.value_or("");
  auto her = repo::SpeakerRepo(db).get(*second, "sys:0");
  ASSERT_TRUE(her && *her);
  EXPECT_EQ((*her)->person_id, outcome->person_id);
  EXPECT_EQ((*her)->state, repo::SpeakerState::Auto);
  auto questions = repo::QuestionRepo(db).for_meeting(*second);
  ASSERT_TRUE(questions);
  for (const auto& q : *questions) EXPECT_NE(q.speaker_key, "sys:0") << "Ada was asked about";
  // The voice at the computer is still nobody's, so it is still asked about.
  EXPECT_TRUE(open_question(db, *second, "mic:0"));
}

}  // namespace
}  // namespace road_test
}  // namespace qarn_core::naming
