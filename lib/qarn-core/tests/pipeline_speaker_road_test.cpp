// A recorded meeting of two voices through the pipeline and the fake engine
// program, whose diarization and voices come from a sidecar beside each
// track: the meeting ends ready with one speaker per track, their talk and
// naming questions, and the run's summary in the log.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "pipeline_fake_engine_road.hpp"
#include "pipeline_log_capture.hpp"
#include "pipeline_wav_support.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/speakers.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "speaker_sidecar.hpp"
#include "temp_dir.hpp"
#include "test_voices.hpp"

namespace qarn_core::pipeline {
namespace {

namespace fs = std::filesystem;

TEST(SpeakerRoad, TwoVoicesEndReadyWithASpeakerPerTrackTheirTalkAndQuestions) {
  qarn_test::TempDir dir;
  const fs::path root = dir.path();
  auto opened = Db::open(root / "corvane.db");
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  auto meeting = repo::MeetingRepo(*opened).create(repo::NewMeeting{"Call", 1'000'000, repo::Source::zoom, "dev"});
  ASSERT_TRUE(meeting.has_value());
  const std::string id = meeting->id;
  const fs::path folder = root / "meetings" / id;
  fs::create_directories(folder);
  testing_support::write_wav(folder / "mic.wav", 16000 * 42);
  testing_support::write_wav(folder / "system.wav", 16000 * 42);
  // The person at the computer talks for 20 s; the far side says a word at
  // once and then talks for 20 s.
  ASSERT_TRUE(qarn_test::write_speaker_sidecar(folder / "mic.wav", {{0, 20000, 0}}, {{0, qarn_test::voice_from_seed(1)}}));
  ASSERT_TRUE(qarn_test::write_speaker_sidecar(folder / "system.wav", {{0, 1000, 0}, {21000, 41000, 0}},
                                               {{0, qarn_test::voice_from_seed(2)}}));

  testing_support::EngineRoad road(std::move(*opened), root);
  testing_support::LogCapture log;
  auto ran = road.process(id);
  ASSERT_TRUE(ran) << ran.error().message();

  const Db& db = road.db();
  auto row = repo::MeetingRepo(db).get(id);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->status, repo::Status::ready) << (*row)->error.value_or("");
  auto speakers = repo::SpeakerRepo(db).for_meeting(id);
  ASSERT_TRUE(speakers);
  ASSERT_EQ(speakers->size(), 2u);
  EXPECT_EQ((*speakers)[0].speaker_key, "mic:0");
  EXPECT_EQ((*speakers)[1].speaker_key, "sys:0");
  for (const auto& s : *speakers) {
    EXPECT_EQ(s.state, repo::SpeakerState::Unknown) << s.speaker_key;
    EXPECT_EQ(s.speech_ms, 20000) << s.speaker_key;
  }
  auto spans = db.with_conn([&](Conn& conn) {
    return conn.query_all("SELECT speaker_key || '=' || spans FROM speaker_spans WHERE meeting_id = ?1 "
                          "ORDER BY speaker_key",
                          {id}, [](const Row& r) { return r.text(0); });
  });
  EXPECT_EQ(spans, (std::vector<std::string>{"mic:0=0-20000", "sys:0=0-1000,21000-41000"}));
  auto questions = db.with_conn([&](Conn& conn) {
    return conn.query_int64("SELECT COUNT(*) FROM questions WHERE meeting_id = ?1 AND state = 'open'", {id});
  });
  EXPECT_EQ(questions, 2);
  auto words = repo::TranscriptRepo(db).words(id);
  ASSERT_TRUE(words);
  for (const auto& w : *words) {
    EXPECT_EQ(w.speaker_key, w.track_kind == repo::TrackKind::Mic ? "mic:0" : "sys:0") << w.text;
  }
  EXPECT_TRUE(log.contains(fmt::format("meeting {}: 2 speakers, 2 questions, 0 samples, 0 echo dropped, 0 folded, 0 silent", id)))
      << fmt::format("{}", fmt::join(log.lines(), "\n"));
}

}  // namespace
}  // namespace qarn_core::pipeline
