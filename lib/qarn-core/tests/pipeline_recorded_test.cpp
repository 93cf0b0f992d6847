// The recorded road end to end with a stub engine: two WAV tracks become FLAC
// tracks, a mix, stored words and turns, a ready meeting with its hand-off
// due row, and no WAV files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "pipeline/job_env.hpp"
#include "pipeline_async_support.hpp"
#include "pipeline_log_capture.hpp"
#include "pipeline_ready_folder_support.hpp"
#include "pipeline_wav_support.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/tracks.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_core/vocabulary/lexicon.hpp"
#include "qarn_engine_proto/client.hpp"
#include "stub_engine.hpp"
#include "temp_dir.hpp"

namespace qarn_core::pipeline {
namespace {

namespace fs = std::filesystem;
namespace proto = qarn_engine_proto;

using qarn_test::StubEngine;
using qarn_test::TempDir;

// One word per track, "pelican" on the microphone and "walrus" on the system
// audio, and one speaker turn.
std::shared_ptr<StubEngine> word_per_track_engine() {
  auto engine = std::make_shared<StubEngine>();
  engine->on_transcribe([](const proto::TranscribeReq& req, const proto::ProgressFn&) {
    const bool mic = req.audio_path.find("mic") != std::string::npos;
    return proto::TranscribeResult{{{mic ? "pelican" : "walrus", 100, 400, 0.9f}}, "stub-asr", 1.0f};
  });
  engine->on_diarize([](const proto::DiarizeReq&, const proto::ProgressFn&) {
    return proto::DiarizeResult{{{0, 500, 0}}, "stub-diar"};
  });
  return engine;
}

class Events final : public PipelineEvents {
 public:
  void progress(std::string_view, std::string_view, float) override {}
  void updated(std::string_view) override {}
  void finished(std::string_view id) override {
    std::lock_guard lock(mutex);
    finished_ids.emplace_back(id);
  }
  std::mutex mutex;
  std::vector<std::string> finished_ids;
};

using testing_support::write_wav;

TEST(RecordedRoad, TwoWavTracksEndReadyWithFlacTracksMixWordsAndNoWav) {
  TempDir dir;
  const fs::path root = dir.path();
  auto opened = Db::open(root / "corvane.db");
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  auto meeting = repo::MeetingRepo(*opened).create(repo::NewMeeting{"Call", 1'000'000, repo::Source::zoom, "dev"});
  ASSERT_TRUE(meeting.has_value()) << meeting.error().message();
  const fs::path folder = root / "meetings" / meeting->id;
  fs::create_directories(folder);
  write_wav(folder / "mic.wav", 32000);
  write_wav(folder / "system.wav", 48001);
  testing_support::FolderAtReady at_ready{folder, std::nullopt};
  ASSERT_TRUE(testing_support::watch_ready(*opened, at_ready).has_value());

  auto events = std::make_shared<Events>();
  auto lexicon = std::make_shared<const lexicon::Lexicon>();
  auto pipeline = std::make_shared<Pipeline>(
      Pipeline(std::move(*opened), EngineSet{word_per_track_engine(), nullptr}, lexicon, events)
          .with_data_dir(root)
          .with_engine_choice(settings::EngineChoice::Onnx));
  auto ran = block_on(pipeline->process(meeting->id));
  ASSERT_TRUE(ran.has_value()) << ran.error().message();

  const Db& db = *env_of(*pipeline)->db;
  auto row = repo::MeetingRepo(db).get(meeting->id);
  ASSERT_TRUE(row.has_value() && row->has_value());
  EXPECT_EQ((*row)->status, repo::Status::ready);
  EXPECT_EQ((*row)->engine, "onnx:stub-asr");
  EXPECT_EQ((*row)->duration_ms, 3000);
  EXPECT_EQ((*row)->ended_at, 1'003'000);
  auto tracks = repo::TrackRepo(db).for_meeting(meeting->id);
  ASSERT_TRUE(tracks.has_value());
  ASSERT_EQ(tracks->size(), 2u);
  EXPECT_EQ((*tracks)[0].file, "mic.flac");
  EXPECT_EQ((*tracks)[0].sample_rate, 16000);
  EXPECT_EQ((*tracks)[0].duration_ms, 2000);
  EXPECT_EQ((*tracks)[1].file, "system.flac");
  EXPECT_TRUE(fs::exists(folder / "mix.flac"));
  EXPECT_FALSE(fs::exists(folder / "mic.wav"));
  EXPECT_FALSE(fs::exists(folder / "system.wav"));
  EXPECT_FALSE(fs::exists(folder / "mic.asr.wav"));
  EXPECT_EQ(at_ready.names, (std::vector<std::string>{"mic.flac", "mix.flac", "system.flac"}))
      << "the folder already holds only what it keeps when the meeting reads ready";
  auto hits = repo::TranscriptRepo(db).search("walrus", 10);
  ASSERT_TRUE(hits.has_value());
  ASSERT_EQ(hits->size(), 1u);
  auto turns = repo::TranscriptRepo(db).turns(meeting->id);
  ASSERT_TRUE(turns.has_value());
  ASSERT_EQ(turns->size(), 2u);
  auto due = db.with_conn([&](Conn& conn) {
    return conn.query_one("SELECT COUNT(*) FROM handoff_due WHERE meeting_id = ?1", {meeting->id},
                          [](const Row& r) { return r.int64(0); });
  });
  EXPECT_EQ(due, 1);
  EXPECT_EQ(events->finished_ids, std::vector<std::string>{meeting->id});
}

}  // namespace
}  // namespace qarn_core::pipeline

namespace qarn_core::pipeline {
namespace {

TEST(RecordedRoad, OnlySystemAudioGivesOneOthersTrack) {
  TempDir dir;
  const fs::path root = dir.path();
  auto opened = Db::open(root / "corvane.db");
  ASSERT_TRUE(opened.has_value());
  auto meeting = repo::MeetingRepo(*opened).create(repo::NewMeeting{"Call", 0, repo::Source::meet, "dev"});
  ASSERT_TRUE(meeting.has_value());
  const fs::path folder = root / "meetings" / meeting->id;
  fs::create_directories(folder);
  write_wav(folder / "system.wav", 16000);

  auto pipeline = std::make_shared<Pipeline>(
      Pipeline(std::move(*opened), EngineSet{word_per_track_engine(), nullptr},
               std::make_shared<const lexicon::Lexicon>(), std::make_shared<Events>())
          .with_data_dir(root));
  auto ran = block_on(pipeline->process(meeting->id));
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  const Db& db = *env_of(*pipeline)->db;
  auto words = repo::TranscriptRepo(db).words(meeting->id);
  ASSERT_TRUE(words.has_value());
  ASSERT_EQ(words->size(), 1u);
  EXPECT_EQ((*words)[0].track_kind, repo::TrackKind::System);
  EXPECT_EQ((*words)[0].speaker_key, "sys:0");
  EXPECT_FALSE(fs::exists(folder / "system.wav"));
  EXPECT_TRUE(fs::exists(folder / "system.flac"));
}

}  // namespace
}  // namespace qarn_core::pipeline

namespace qarn_core::pipeline {
namespace {

// The WAVs go before the meeting reads ready, each once its FLAC is
// verified: a finish that fails then loses nothing, and the next run ends
// ready from the FLACs.
TEST(RecordedRoad, AFailingFinishLosesNoAudioAndTheNextRunEndsReady) {
  TempDir dir;
  const fs::path root = dir.path();
  auto opened = Db::open(root / "corvane.db");
  ASSERT_TRUE(opened.has_value());
  auto meeting = repo::MeetingRepo(*opened).create(repo::NewMeeting{"Call", 0, repo::Source::zoom, "dev"});
  ASSERT_TRUE(meeting.has_value());
  // The database refuses to mark the meeting ready, so only the finish fails.
  auto refusing = opened->with_conn([](Conn& conn) {
    return conn.exec_script(
        "CREATE TRIGGER refuse_ready BEFORE UPDATE OF status ON meetings WHEN NEW.status = 'ready' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  });
  ASSERT_TRUE(refusing.has_value()) << refusing.error().message();
  const fs::path folder = root / "meetings" / meeting->id;
  fs::create_directories(folder);
  write_wav(folder / "mic.wav", 16000);
  write_wav(folder / "system.wav", 16000);

  auto pipeline = std::make_shared<Pipeline>(
      Pipeline(std::move(*opened), EngineSet{word_per_track_engine(), nullptr},
               std::make_shared<const lexicon::Lexicon>(), std::make_shared<Events>())
          .with_data_dir(root));
  auto running = pipeline->process(meeting->id);
  (void)block_on(std::move(running));
  auto row = repo::MeetingRepo(*env_of(*pipeline)->db).get(meeting->id);
  ASSERT_TRUE(row.has_value() && row->has_value());
  EXPECT_NE((*row)->status, repo::Status::ready);
  auto words = repo::TranscriptRepo(*env_of(*pipeline)->db).words(meeting->id);
  ASSERT_TRUE(words.has_value());
  EXPECT_EQ(words->size(), 2u);
  for (const char* f : {"mic.flac", "system.flac"}) EXPECT_TRUE(fs::exists(folder / f)) << f;

  const Db& db = *env_of(*pipeline)->db;
  ASSERT_TRUE(db.with_conn([](Conn& conn) { return conn.exec_script("DROP TRIGGER refuse_ready"); }).has_value());
  auto again = block_on(pipeline->process(meeting->id));
  ASSERT_TRUE(again.has_value()) << again.error().message();
  auto ready = repo::MeetingRepo(db).get(meeting->id);
  ASSERT_TRUE(ready.has_value() && ready->has_value());
  EXPECT_EQ((*ready)->status, repo::Status::ready);
  EXPECT_EQ((*ready)->duration_ms, 1000);
  auto heard = repo::TranscriptRepo(db).words(meeting->id);
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(heard->size(), 2u);
}

}  // namespace
}  // namespace qarn_core::pipeline

namespace qarn_core::pipeline {
namespace {

// An engine that transcribes with its own model name, failing from the
// `fail_at`-th request on, and notes the audio file of each request.
struct CountingEngine {
  CountingEngine(std::string model, std::size_t fail_at) : engine(std::make_shared<StubEngine>()) {
    engine->on_transcribe([this, model = std::move(model), fail_at](const proto::TranscribeReq& req,
                                                                     const proto::ProgressFn&)
                              -> proto::Result<proto::TranscribeResult> {
      audio.push_back(fs::path(req.audio_path).filename().string());
      if (audio.size() >= fail_at) return std::unexpected(proto::Error::engine("out of memory"));
      return proto::TranscribeResult{{{"word", 100, 400, 0.9f}}, model, 1.0f};
    });
    engine->on_diarize([](const proto::DiarizeReq&, const proto::ProgressFn&) {
      return proto::DiarizeResult{{{0, 500, 0}}, "stub-diar"};
    });
  }
  CountingEngine(const CountingEngine&) = delete;
  CountingEngine& operator=(const CountingEngine&) = delete;

  std::shared_ptr<StubEngine> engine;
  std::vector<std::string> audio;
};

class StageLog final : public PipelineEvents {
 public:
  void progress(std::string_view, std::string_view stage, float fraction) override {
    std::lock_guard lock(mutex);
    if (stage == kStageModels || stage == kStageTranscribe) stages.emplace_back(stage, fraction);
  }
  void updated(std::string_view) override {}
  void finished(std::string_view) override {}
  std::mutex mutex;
  std::vector<std::pair<std::string, float>> stages;
};

TEST(RecordedRoad, AGpuEngineFailingOnTheSecondTrackIsReleasedAndTheCpuRunStartsOver) {
  testing_support::LogCapture log;
  TempDir dir;
  const fs::path root = dir.path();
  auto opened = Db::open(root / "corvane.db");
  ASSERT_TRUE(opened.has_value());
  auto meeting = repo::MeetingRepo(*opened).create(repo::NewMeeting{"Call", 0, repo::Source::zoom, "dev"});
  ASSERT_TRUE(meeting.has_value());
  const fs::path folder = root / "meetings" / meeting->id;
  fs::create_directories(folder);
  write_wav(folder / "mic.wav", 16000);
  write_wav(folder / "system.wav", 16000);

  CountingEngine gpu("gpu-asr", 2);
  CountingEngine cpu("cpu-asr", 99);
  auto events = std::make_shared<StageLog>();
  auto probe = std::make_shared<testing_support::ScriptedProbe>(std::vector<gpu_guard::GpuStatus>{gpu_guard::Free{}});
  auto pipeline = std::make_shared<Pipeline>(
      Pipeline(std::move(*opened), EngineSet{cpu.engine, gpu.engine}, std::make_shared<const lexicon::Lexicon>(), events)
          .with_data_dir(root)
          .with_engine_choice(settings::EngineChoice::Gpu)
          .with_gpu_probe(probe)
          .with_clock(std::make_shared<testing_support::VirtualClock>()));
  auto running = pipeline->process(meeting->id);
  auto ran = block_on(std::move(running));
  ASSERT_TRUE(ran.has_value()) << ran.error().message();

  EXPECT_EQ(gpu.audio, (std::vector<std::string>{"mic.asr.wav", "system.wav"}));
  EXPECT_GE(gpu.engine->calls(StubEngine::Op::release), 1);
  EXPECT_EQ(cpu.audio, (std::vector<std::string>{"mic.asr.wav", "system.wav"}));
  EXPECT_TRUE(log.contains("meeting " + meeting->id + ": the GPU engine failed ("))
      << fmt::format("{}", fmt::join(log.lines(), "\n"));
  EXPECT_TRUE(log.contains("out of memory); using the CPU engine"));
  // The CPU run reports from "models" 0 again, after the GPU run's first track.
  const std::vector<std::pair<std::string, float>> restart = {{"transcribe", 0.5f}, {"models", 0.0f}};
  EXPECT_NE(std::search(events->stages.begin(), events->stages.end(), restart.begin(), restart.end()),
            events->stages.end());
  auto row = repo::MeetingRepo(*env_of(*pipeline)->db).get(meeting->id);
  ASSERT_TRUE(row.has_value() && row->has_value());
  EXPECT_EQ((*row)->status, repo::Status::ready);
  EXPECT_EQ((*row)->engine, "onnx:cpu-asr");
}

}  // namespace
}  // namespace qarn_core::pipeline
