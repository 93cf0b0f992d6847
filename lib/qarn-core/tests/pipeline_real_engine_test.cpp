// The recorded road with the real corvane-engine program: synthetic models
// (random weights, so the words are meaningless but timed) installed in its
// models folder, and two tracks of speech made with espeak-ng and sox.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "pipeline_fake_engine_road.hpp"
#include "pipeline/job_env.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/speakers.hpp"
#include "qarn_core/repo/tracks.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_engine_proto/client.hpp"
#include "synth_speech.hpp"
#include "temp_dir.hpp"
#include "test_paths.hpp"

namespace qarn_core::pipeline {
namespace {

namespace fs = std::filesystem;
namespace proto = qarn_engine_proto;
using namespace std::chrono_literals;

class RealEngineRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    models_ = root_ / "models";
    asr_ = models_ / "parakeet-tdt-0.6b-v2-int8";
    const fs::path synth = root_ / "synth";
    const auto generated = qarn_test::generate_synth_models(synth);
    ASSERT_TRUE(generated) << generated.error();
    const auto installed = qarn_test::install_synth_models(models_, synth);
    ASSERT_TRUE(installed) << installed.error();

    auto opened = Db::open(root_ / "corvane.db");
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    auto meeting = repo::MeetingRepo(*opened).create(repo::NewMeeting{"Call", 1'000'000, repo::Source::zoom, "dev"});
    ASSERT_TRUE(meeting.has_value());
    meeting_id_ = meeting->id;
    db_.emplace(std::move(*opened));
    const fs::path folder = root_ / "meetings" / meeting_id_;
    fs::create_directories(folder);
    // Speech between a second of silence on each side.
    qarn_test::Sounds sounds(folder);
    sounds.speak("mic", "en-us", "The quick brown fox jumps over the lazy dog.", "pad 1 1");
    sounds.speak("system", "en+f3", "Hello there, this is the second speaker talking about the weather.", "pad 1 1");
    ASSERT_TRUE(sounds.made()) << sounds.made().error();
  }

  struct Outcome {
    repo::Meeting meeting;
    std::vector<repo::Track> tracks;
    std::vector<repo::WordRow> words;
    std::vector<repo::Turn> turns;
    std::vector<repo::SpeakerRow> speakers;
  };

  Outcome run() {
    const std::string meeting_id = meeting_id_;
    proto::EngineCommand command;
    command.program = qarn_test::from_test_program(CORVANE_ENGINE_PATH);
    command.args = {"--models-dir", models_.string(), "--threads", "2"};
    command.base_timeout = 120s;
    command.model_timeout = 120s;
    command.max_line_bytes = 16 << 20;
    testing_support::EngineRoad road(std::move(*db_), root_, command);
    (void)road.process(meeting_id);
    const Db& database = road.db();
    Outcome out;
    auto row = repo::MeetingRepo(database).get(meeting_id);
    EXPECT_TRUE(row.has_value() && row->has_value());
    if (row && *row) out.meeting = **row;
    out.tracks = repo::TrackRepo(database).for_meeting(meeting_id).value_or(std::vector<repo::Track>{});
    out.words = repo::TranscriptRepo(database).words(meeting_id).value_or(std::vector<repo::WordRow>{});
    out.turns = repo::TranscriptRepo(database).turns(meeting_id).value_or(std::vector<repo::Turn>{});
    out.speakers = repo::SpeakerRepo(database).for_meeting(meeting_id).value_or(std::vector<repo::SpeakerRow>{});
    return out;
  }

  qarn_test::TempDir dir_;
  const fs::path root_ = dir_.path();
  fs::path models_;
  std::string meeting_id_;
  std::optional<Db> db_;
  fs::path asr_;
};

TEST_F(RealEngineRoad, TwoSpokenTracksEndReadyWithTimedWordsAndTurnsOfBoth) {
  const fs::path folder = root_ / "meetings" / meeting_id_;
  auto out = run();
  EXPECT_EQ(out.meeting.status, repo::Status::ready) << out.meeting.error.value_or("");
  ASSERT_EQ(out.tracks.size(), 2u);
  std::map<repo::TrackKind, std::int64_t> length;
  for (const auto& t : out.tracks) length[t.kind] = t.duration_ms.value_or(0);
  std::set<repo::TrackKind> word_tracks, turn_tracks;
  for (const auto& w : out.words) {
    word_tracks.insert(w.track_kind);
    EXPECT_GE(w.start_ms, 0);
    EXPECT_LE(w.start_ms, w.end_ms);
    EXPECT_LE(w.end_ms, length.at(w.track_kind)) << w.text;
  }
  for (const auto& t : out.turns) turn_tracks.insert(t.track_kind);
  const std::set<repo::TrackKind> both = {repo::TrackKind::Mic, repo::TrackKind::System};
  EXPECT_EQ(word_tracks, both);
  EXPECT_EQ(turn_tracks, both);
  // A few seconds of speech is too little to know a voice by: the system
  // track's speaker is stored as short and its words carry it. The
  // microphone talks only while the system audio does, so it counts as
  // bleed and makes no speaker of its own.
  std::set<std::string> speaker_keys;
  for (const auto& s : out.speakers) {
    speaker_keys.insert(s.speaker_key);
    EXPECT_EQ(s.state, repo::SpeakerState::Short) << s.speaker_key;
  }
  EXPECT_EQ(speaker_keys, std::set<std::string>{"sys:0"});
  for (const auto& w : out.words) {
    if (w.track_kind == repo::TrackKind::System) EXPECT_EQ(w.speaker_key, "sys:0") << w.text;
  }
  EXPECT_FALSE(fs::exists(folder / "mic.wav"));
  EXPECT_FALSE(fs::exists(folder / "system.wav"));
  EXPECT_TRUE(fs::exists(folder / "mix.flac"));
}

TEST_F(RealEngineRoad, AMissingRecognitionModelFailsTheMeetingAndDeletesNothing) {
  fs::remove(asr_ / "encoder.int8.onnx");
  const fs::path folder = root_ / "meetings" / meeting_id_;
  auto out = run();
  EXPECT_EQ(out.meeting.status, repo::Status::failed);
  EXPECT_EQ(out.meeting.error,
            "Transcription failed: model file " + (asr_ / "encoder.int8.onnx").string() + " is missing");
  EXPECT_TRUE(out.words.empty());
  for (const char* f : {"mic.wav", "system.wav", "mic.flac", "system.flac", "mix.flac"})
    EXPECT_TRUE(fs::exists(folder / f)) << f;
  EXPECT_FALSE(fs::exists(folder / "mic.asr.wav"));
}

}  // namespace
}  // namespace qarn_core::pipeline
