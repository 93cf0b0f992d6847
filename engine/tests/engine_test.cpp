#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "corvane_engine/engine.hpp"
#include "speech_fixtures.hpp"
#include "test_files.hpp"

namespace corvane_engine {
namespace {

using namespace qarn_engine_proto;
using testing::TempDir;
using testing::write_silent_wav;

class EngineChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    audio_ = (dir_.path() / "one-second.wav").string();
    write_silent_wav(audio_, 16000);
    empty_ = (dir_.path() / "empty.wav").string();
    write_silent_wav(empty_, 0);
    text_ = (dir_.path() / "notes.wav").string();
    testing::write_text(text_, "not audio at all");
  }
  void TearDown() override { ::close(null_fd_); }

  std::string answer(const Op& op, bool dictation = false) {
    Args args;
    args.dictation = dictation;
    Engine engine(args);
    EventWriter out(null_fd_);
    auto outcome = engine.handle(out, 1, op);
    return outcome ? std::string(event_name(*outcome)) : outcome.error().chain();
  }

  TempDir dir_;
  std::string audio_, empty_, text_;
  std::string missing_ = "/no/such/file.wav";
  int null_fd_ = ::open("/dev/null", O_WRONLY);
};

TEST_F(EngineChecks, FirstFailingCheckDecidesTheMessage) {
  const auto not_found = "audio file not found: " + missing_;
  const std::string no_models = "no --models-dir was given";
  const std::string dictation = "this engine runs for dictation and has no speaker models";
  const struct {
    Op op;
    bool dictation;
    std::string message;
  } cases[] = {
      // transcribe: the language, then the audio file, then the models.
      {TranscribeReq{missing_, "english", {}, {}}, false, "language english is not supported (en only)"},
      {TranscribeReq{missing_, "eng", {}, {}}, false, "language eng is not supported (en only)"},
      {TranscribeReq{missing_, "e", {}, {}}, false, "language e is not supported (en only)"},
      {TranscribeReq{missing_, "EN-us", {}, {}}, false, not_found},
      {TranscribeReq{missing_, "en-", {}, {}}, false, not_found},
      {TranscribeReq{audio_, "EN", {}, {}}, false, no_models},
      {TranscribeReq{empty_, "en", {}, {}}, false, "audio file has no samples: " + empty_},
      {TranscribeReq{dir_.path().string(), "en", {}, {}}, false, "audio file not found: " + dir_.path().string()},
      // vad: the audio file, then the models; dictation mode serves it.
      {VadReq{missing_}, true, not_found},
      {VadReq{audio_}, true, no_models},
      // diarize: dictation mode and the bounds come before the audio file.
      {DiarizeReq{missing_, 0u, 0u}, true, dictation},
      {DiarizeReq{missing_, std::nullopt, 0u}, false, "max_speakers must be at least 1"},
      {DiarizeReq{missing_, 3u, 2u}, false, "min_speakers (3) is above max_speakers (2)"},
      {DiarizeReq{missing_, 0u, std::nullopt}, false, not_found},
      {DiarizeReq{audio_, 0u, std::nullopt}, false, no_models},
      // embed: dictation mode and the spans come before the audio file.
      {EmbedReq{missing_, {}}, true, dictation},
      {EmbedReq{missing_, {}}, false, "embed needs at least one span"},
      {EmbedReq{missing_, {{0, 10}, {500, 500}, {9, 3}}}, false, "span [500, 500] does not end after it starts"},
      {EmbedReq{missing_, {{0, 10}}}, false, not_found},
      {EmbedReq{audio_, {{1000, 2000}, {5000, 6000}}}, false, "the spans hold no audio (the file is shorter)"},
      {EmbedReq{audio_, {{500, 2000}}}, false, no_models},
      {PrepareReq{}, false, no_models},
      {FetchReq{"silero-vad"}, false, no_models},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.op, c.dictation), c.message) << op_name(c.op);
}

TEST_F(EngineChecks, UndecodableAudioNamesTheFileAndTheDecodersReason) {
  const auto message = answer(VadReq{text_});
  const auto prefix = "cannot decode " + text_ + ": ";
  EXPECT_TRUE(message.starts_with(prefix)) << message;
  EXPECT_GT(message.size(), prefix.size());
}

TEST_F(EngineChecks, HelloListsTheOperationsOfTheMode) {
  Engine engine(Args{});
  EventWriter out(null_fd_);
  auto hello = engine.handle(out, 1, HelloReq{});
  ASSERT_TRUE(hello);
  EXPECT_EQ(std::get<HelloResult>(*hello),
            (HelloResult{"onnx", "0.6.2", "cpu", {"hello", "transcribe", "prepare", "diarize", "embed", "vad", "fetch"}}));
  EXPECT_EQ(ops(true), (std::vector<std::string>{"hello", "transcribe", "prepare", "vad", "fetch"}));
}

TEST(EngineThreads, CommandLineCountElseHalfTheProcessorsAtLeastOne) {
  EXPECT_EQ(thread_count(4), 4);
  EXPECT_GE(thread_count(std::nullopt), 1);
}

}  // namespace
}  // namespace corvane_engine
