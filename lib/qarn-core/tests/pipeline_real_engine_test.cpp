// The recorded road with the real corvane-engine program: synthetic models
// (random weights, so the words are meaningless but timed) installed in its
// models folder, and two tracks of speech made with espeak-ng and sox.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/core.h>

#include <boost/asio/this_coro.hpp>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "qarn_core/lexicon.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/tracks.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_engine_proto/client.hpp"
#include "synth_speech.hpp"

namespace qarn_core::pipeline {
namespace {

namespace fs = std::filesystem;
namespace proto = qarn_engine_proto;
using namespace std::chrono_literals;

// The child process is bound to the executor of the run that uses it, so it
// is started on the first call and stopped before that run's context ends.
class LateProcessEngine final : public proto::Engine {
 public:
  explicit LateProcessEngine(proto::EngineCommand command) : command_(std::move(command)) {}

  proto::Awaitable<proto::Result<proto::HelloResult>> hello() override {
    auto engine = co_await started();
    if (!engine) co_return std::unexpected(std::move(engine).error());
    auto call = (*engine)->hello();
    co_return co_await std::move(call);
  }
  proto::Awaitable<proto::Result<proto::TranscribeResult>> transcribe(proto::TranscribeReq req,
                                                                      proto::ProgressFn progress) override {
    auto engine = co_await started();
    if (!engine) co_return std::unexpected(std::move(engine).error());
    auto call = (*engine)->transcribe(std::move(req), std::move(progress));
    co_return co_await std::move(call);
  }
  proto::Awaitable<proto::Result<proto::DiarizeResult>> diarize(proto::DiarizeReq req,
                                                                proto::ProgressFn progress) override {
    auto engine = co_await started();
    if (!engine) co_return std::unexpected(std::move(engine).error());
    auto call = (*engine)->diarize(std::move(req), std::move(progress));
    co_return co_await std::move(call);
  }
  proto::Awaitable<proto::Result<proto::EmbedResult>> embed(proto::EmbedReq req) override {
    auto engine = co_await started();
    if (!engine) co_return std::unexpected(std::move(engine).error());
    auto call = (*engine)->embed(std::move(req));
    co_return co_await std::move(call);
  }
  proto::Awaitable<proto::Result<proto::VadResult>> vad(proto::VadReq req) override {
    auto engine = co_await started();
    if (!engine) co_return std::unexpected(std::move(engine).error());
    auto call = (*engine)->vad(std::move(req));
    co_return co_await std::move(call);
  }
  proto::Awaitable<proto::Result<void>> prepare(proto::ProgressFn progress) override {
    auto engine = co_await started();
    if (!engine) co_return std::unexpected(std::move(engine).error());
    auto call = (*engine)->prepare(std::move(progress));
    co_return co_await std::move(call);
  }
  proto::Awaitable<proto::Result<void>> fetch(std::string model_id) override {
    auto engine = co_await started();
    if (!engine) co_return std::unexpected(std::move(engine).error());
    auto call = (*engine)->fetch(std::move(model_id));
    co_return co_await std::move(call);
  }
  proto::Awaitable<proto::Result<void>> release() override { co_return proto::Result<void>{}; }

  proto::Awaitable<void> stop() {
    if (!engine_) co_return;
    auto call = engine_->shutdown();
    (void)co_await std::move(call);
    engine_.reset();
  }

 private:
  proto::Awaitable<proto::Result<std::shared_ptr<proto::ProcessEngine>>> started() {
    if (!engine_) {
      auto executor = co_await boost::asio::this_coro::executor;
      auto spawned = proto::ProcessEngine::spawn(executor, command_);
      if (!spawned) co_return std::unexpected(std::move(spawned).error());
      engine_ = *spawned;
    }
    co_return engine_;
  }

  proto::EngineCommand command_;
  std::shared_ptr<proto::ProcessEngine> engine_;
};

class NoEvents final : public PipelineEvents {
 public:
  void progress(std::string_view, std::string_view, float) override {}
  void updated(std::string_view) override {}
  void finished(std::string_view) override {}
};

// The digest the engine's manifest pins for `id`, as its installer writes it
// into the model folder's ".ok" marker; empty when the manifest lacks it.
std::string manifest_sha256(const std::string& id) {
  std::ifstream in(QARN_ENGINE_MANIFEST);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  auto at = all.find("[models.\"" + id + "\"]");
  if (at == std::string::npos) at = all.find("[models." + id + "]");
  const std::string key = "sha256 = \"";
  const auto sha = at == std::string::npos ? at : all.find(key, at);
  EXPECT_NE(sha, std::string::npos) << "no digest for " << id << " in " << QARN_ENGINE_MANIFEST;
  return sha == std::string::npos ? std::string() : all.substr(sha + key.size(), 64);
}

class RealEngineRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "qarn-real-engine-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr) << "no temporary folder";
    root_ = templ;
    models_ = root_ / "models";
    asr_ = models_ / "parakeet-tdt-0.6b-v2-int8";
    const fs::path synth = root_ / "synth";
    const auto generated = qarn_test::generate_synth_models(synth);
    ASSERT_TRUE(generated) << generated.error();
    const auto installed = qarn_test::install_synth_models(models_, synth, manifest_sha256);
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
  // SetUp may have stopped before the folder existed.
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  struct Outcome {
    repo::Meeting meeting;
    std::vector<repo::Track> tracks;
    std::vector<repo::WordRow> words;
    std::vector<repo::Turn> turns;
  };

  Outcome run() {
    const std::string meeting_id = meeting_id_;
    proto::EngineCommand command;
    command.program = CORVANE_ENGINE_PATH;
    command.args = {"--models-dir", models_.string(), "--threads", "2"};
    command.base_timeout = 120s;
    command.model_timeout = 120s;
    command.max_line_bytes = 16 << 20;
    auto engine = std::make_shared<LateProcessEngine>(command);
    auto pipeline = std::make_shared<Pipeline>(
        Pipeline(std::move(*db_), EngineSet{engine, nullptr}, std::make_shared<const lexicon::Lexicon>(),
                 std::make_shared<NoEvents>())
            .with_data_dir(root_)
            .with_engine_choice(settings::EngineChoice::Onnx));
    auto whole = [&]() -> Awaitable<Result<void>> {
      auto processing = pipeline->process(meeting_id);
      auto ran = co_await std::move(processing);
      auto stopping = engine->stop();
      co_await std::move(stopping);
      if (!ran) co_return std::unexpected(std::move(ran).error());
      co_return Result<void>{};
    };
    auto running = whole();
    (void)block_on(std::move(running));
    const Db& database = *pipeline->database();
    Outcome out;
    auto row = repo::MeetingRepo(database).get(meeting_id);
    EXPECT_TRUE(row.has_value() && row->has_value());
    if (row && *row) out.meeting = **row;
    out.tracks = repo::TrackRepo(database).for_meeting(meeting_id).value_or(std::vector<repo::Track>{});
    out.words = repo::TranscriptRepo(database).words(meeting_id).value_or(std::vector<repo::WordRow>{});
    out.turns = repo::TranscriptRepo(database).turns(meeting_id).value_or(std::vector<repo::Turn>{});
    return out;
  }

  fs::path root_;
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
