// The fake engine's speakers from sidecars, asked through the real client as
// the pipeline asks it, and the test voices the sidecars carry.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <fstream>
#include <numeric>

#include "qarn_engine_proto/client.hpp"
#include "run_on_io.hpp"
#include "speaker_sidecar.hpp"
#include "test_paths.hpp"
#include "test_support.hpp"
#include "test_voices.hpp"

namespace qarn_engine_proto::speaker_sidecar_test {

using namespace std::chrono_literals;
using qarn_test::close_voice;
using qarn_test::voice_from_seed;
using testing::run;

double dot(const std::vector<float>& a, const std::vector<float>& b) {
  return std::inner_product(a.begin(), a.end(), b.begin(), 0.0);
}

// Speaker 0 opens and closes, speaker 1 talks between, speaker 2 has no voice;
// the turns are out of time order to show that they come back as written.
const std::vector<DiarTurn> kTurns{{5000, 9000, 1}, {0, 4000, 0}, {9000, 12000, 0}, {12000, 13000, 2}};

class FakeEngineSpeakers : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineCommand c;
    c.program = qarn_test::from_test_program(QARN_FAKE_ENGINE);
    c.base_timeout = 600s;
    c.model_timeout = 3600s;
    c.max_line_bytes = 64 * 1024 * 1024;
    auto started = ProcessEngine::start(io_.get_executor(), std::move(c), nullptr);
    ASSERT_TRUE(started.has_value()) << started.error().message();
    engine_ = *started;
  }

  std::string audio(const char* name) const { return (tmp_ / name).string(); }
  void write_meeting() const {
    auto written = qarn_test::write_speaker_sidecar(audio("mic.flac"), kTurns,
                                                    {{0, voice_from_seed(10)}, {1, voice_from_seed(11)}}, "test-space");
    ASSERT_TRUE(written.has_value()) << written.error();
  }
  void write_text(const char* name, const std::string& text) const { std::ofstream(tmp_ / name) << text; }

  Result<DiarizeResult> diarize(const std::string& path) {
    return *run(io_, engine_->diarize(DiarizeReq{path, std::nullopt, std::nullopt}, nullptr));
  }
  Result<EmbedResult> embed(const std::string& path, std::vector<SpanMs> spans) {
    return *run(io_, engine_->embed(EmbedReq{path, std::move(spans)}));
  }

  // Declared first so that the engine ends before it.
  boost::asio::io_context io_;
  testing::TempDir tmp_;
  std::shared_ptr<ProcessEngine> engine_;
};

TEST_F(FakeEngineSpeakers, EveryFormOfATrackAnswersFromItsSidecar) {
  write_meeting();
  for (const char* name : {"mic.flac", "mic.speakers.wav"}) {
    auto turns = diarize(audio(name));
    ASSERT_TRUE(turns.has_value()) << name << ": " << turns.error().message();
    EXPECT_EQ(turns->turns, kTurns) << name;
    EXPECT_EQ(turns->model, qarn_test::kSidecarModel) << name;

    auto voice = embed(audio(name), {{5500, 6500}, {7000, 8000}});
    ASSERT_TRUE(voice.has_value()) << name << ": " << voice.error().message();
    EXPECT_EQ(voice->embedding, voice_from_seed(11)) << name;
    EXPECT_EQ(voice->space, "test-space") << name;
    EXPECT_EQ(voice->model, qarn_test::kSidecarModel) << name;
    EXPECT_EQ(voice->speech_ms, 2000u) << name;
  }
}

TEST_F(FakeEngineSpeakers, EmbedTakesTheSpeakerWhoSharesMostOfTheSpans) {
  write_meeting();
  struct Case {
    const char* name;
    std::vector<SpanMs> spans;
    std::uint64_t seed;        // of the voice answered, when one is
    std::uint64_t speech_ms;   // all the spans, not only the speaker's part
    const char* error;         // else the start of the error
  } cases[] = {
      {"spread over both turns of speaker 0", {{0, 1000}, {5000, 5500}, {9000, 10000}}, 10, 2500, nullptr},
      {"a tie goes to the lower number", {{3000, 6000}}, 10, 3000, nullptr},
      {"mostly speaker 1", {{3500, 6000}}, 11, 2500, nullptr},
      {"nobody talks", {{20000, 21000}}, 0, 0, "engine error: no voice for these spans: no speaker of "},
      {"speaker without a voice", {{12000, 13000}}, 0, 0, "engine error: no voice for these spans: speaker 2 of "},
  };
  for (const auto& c : cases) {
    auto got = embed(audio("mic.flac"), c.spans);
    if (c.error) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_TRUE(got.error().message().starts_with(c.error)) << c.name << ": " << got.error().message();
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
    EXPECT_EQ(got->embedding, voice_from_seed(c.seed)) << c.name;
    EXPECT_EQ(got->speech_ms, c.speech_ms) << c.name;
  }
}

TEST_F(FakeEngineSpeakers, TheFilesOwnSidecarComesBeforeTheTracksAndNoneKeepsTheFixedAnswers) {
  write_meeting();
  write_text("mic.flac.json", R"({"turns": [{"start_ms": 1, "end_ms": 2, "speaker": 7}], "model": "own"})");
  auto own = diarize(audio("mic.flac"));
  ASSERT_TRUE(own.has_value()) << own.error().message();
  EXPECT_EQ(*own, (DiarizeResult{{{1, 2, 7}}, "own"}));
  EXPECT_EQ(diarize(audio("mic.speakers.wav"))->turns, kTurns);

  auto plain_turns = diarize(audio("room.wav"));
  ASSERT_TRUE(plain_turns.has_value()) << plain_turns.error().message();
  EXPECT_EQ(*plain_turns, (DiarizeResult{{{0, 10, 0}}, "fake-diar"}));
  auto plain_voice = embed(audio("room.wav"), {{0, 10}});
  ASSERT_TRUE(plain_voice.has_value()) << plain_voice.error().message();
  EXPECT_EQ(*plain_voice, (EmbedResult{{0.5f, 0.25f}, "fake-embed", "fake-space", 10}));
}

TEST_F(FakeEngineSpeakers, ASidecarThatDoesNotParseIsAnErrorNamingIt) {
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"not json", "not a JSON object"},
      {R"({"voices": {}})", R"("turns" is not a list)"},
      {R"({"turns": [{"start_ms": -1, "end_ms": 2, "speaker": 0}]})",
       "turn 0 needs unsigned start_ms, end_ms and 32-bit speaker"},
      {R"({"turns": [], "voices": {"one": [0.5]}})", R"(voice key "one" is not a speaker number)"},
      {R"({"turns": [], "voices": {"1": [0.5, "x"]}})", "voice 1 holds a value that is not a number"},
  };
  const std::string expected_start =
      "engine error: speaker sidecar " + (tmp_ / "mic.json").string() + " does not parse: ";
  for (const auto& c : cases) {
    write_text("mic.json", c.text);
    auto turns = diarize(audio("mic.speakers.wav"));
    ASSERT_FALSE(turns.has_value()) << c.text;
    EXPECT_EQ(turns.error().message(), expected_start + c.why);
    auto voice = embed(audio("mic.speakers.wav"), {{0, 10}});
    ASSERT_FALSE(voice.has_value()) << c.text;
    EXPECT_EQ(voice.error().message(), expected_start + c.why);
  }
}

TEST_F(FakeEngineSpeakers, AFolderSidecarScriptsVoiceActivityAndTheVoicesSpeechTime) {
  const VadResult heard{{{0, 31000}, {32000, 40000}}, 39000, 45000};
  std::filesystem::create_directories(tmp_ / "enroll");
  auto written = qarn_test::write_sidecar(tmp_ / "enroll" / "enroll.json",
                                          {.turns = {{0, 45000, 0}},
                                           .voices = {{0, voice_from_seed(4)}},
                                           .vad = heard,
                                           .embed_speech_ms = 29000});
  ASSERT_TRUE(written.has_value()) << written.error();
  const std::string recording = audio("enroll/enroll-1700000000000.wav");

  auto vad = *run(io_, engine_->vad(VadReq{recording}));
  ASSERT_TRUE(vad.has_value()) << vad.error().message();
  EXPECT_EQ(*vad, heard);
  auto voice = embed(recording, heard.spans_ms);
  ASSERT_TRUE(voice.has_value()) << voice.error().message();
  EXPECT_EQ(voice->embedding, voice_from_seed(4));
  EXPECT_EQ(voice->speech_ms, 29000u);

  // A sidecar without "vad" keeps the fixed answer.
  write_meeting();
  EXPECT_EQ(*run(io_, engine_->vad(VadReq{audio("mic.flac")})), (VadResult{{{0, 10}}, 10, 20}));
}

TEST(TestVoices, SeedsGiveUnrelatedUnitVoicesAndCloseCopiesStayClose) {
  std::vector<std::vector<float>> voices;
  for (std::uint64_t seed = 0; seed < 30; ++seed) voices.push_back(voice_from_seed(seed));
  for (std::size_t i = 0; i < voices.size(); ++i) {
    ASSERT_EQ(voices[i].size(), qarn_test::kVoiceDims);
    EXPECT_NEAR(dot(voices[i], voices[i]), 1.0, 1e-5) << i;
    for (std::size_t j = i + 1; j < voices.size(); ++j)
      EXPECT_LT(std::abs(dot(voices[i], voices[j])), 0.4) << i << "," << j;

    const auto copy = close_voice(voices[i]);
    EXPECT_NEAR(dot(copy, copy), 1.0, 1e-5) << i;
    EXPECT_NEAR(dot(copy, voices[i]), 0.95, 1e-4) << i;
    EXPECT_GT(dot(close_voice(voices[i], 2), voices[i]), 0.9) << i;
    EXPECT_NE(close_voice(voices[i], 2), copy) << i;
  }
  EXPECT_EQ(voice_from_seed(3), voices[3]);
}

}  // namespace qarn_engine_proto::speaker_sidecar_test
