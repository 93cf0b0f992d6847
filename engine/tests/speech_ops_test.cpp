// The speech operations through the real program and its protocol, on
// synthetic models installed in a models folder and speech made with
// espeak-ng. The synthetic models' words are meaningless; their structure
// (timed tokens, segments, embeddings of the declared size) is real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "run_program.hpp"
#include "speech_fixtures.hpp"
#include "test_files.hpp"
#include "qarn_engine_proto/types.hpp"

namespace corvane_engine {
namespace {

using namespace qarn_engine_proto;
using testing::run_engine;
namespace fs = std::filesystem;

std::vector<Event> events_of(const std::string& out) {
  std::vector<Event> events;
  for (std::size_t pos = 0, next; (next = out.find('\n', pos)) != std::string::npos; pos = next + 1) {
    auto event = decode_event(out.substr(pos, next - pos));
    EXPECT_TRUE(event.has_value()) << out.substr(pos, next - pos);
    if (event) events.push_back(std::move(*event));
  }
  return events;
}

// The final event of each request, and its progress reports as "stage fraction".
struct Answers {
  std::map<std::uint64_t, EventKind> final;
  std::map<std::uint64_t, std::vector<Progress>> progress;

  template <class T>
  const T& get(std::uint64_t id) const {
    const auto& kind = final.at(id);
    if (const auto* error = std::get_if<ErrorEvent>(&kind)) ADD_FAILURE() << "request " << id << ": " << error->message;
    return std::get<T>(kind);
  }
  std::string error(std::uint64_t id) const { return std::get<ErrorEvent>(final.at(id)).message; }
  std::vector<std::string> stages(std::uint64_t id) const {
    std::vector<std::string> out;
    for (const auto& p : progress.count(id) ? progress.at(id) : std::vector<Progress>{})
      if (out.empty() || out.back() != p.stage) out.push_back(p.stage);
    return out;
  }
};

Answers answers_of(const testing::Ran& ran) {
  Answers answers;
  for (auto& e : events_of(ran.out)) {
    if (auto* p = std::get_if<Progress>(&e.kind)) {
      EXPECT_FALSE(answers.final.count(e.id)) << "progress after the final event";
      answers.progress[e.id].push_back(*p);
    } else {
      EXPECT_FALSE(answers.final.count(e.id)) << "two final events for " << e.id;
      answers.final[e.id] = e.kind;
    }
  }
  return answers;
}

std::string line(const Request& request) { return encode_request(request); }

class SpeechOps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty()) << "no temporary folder";
    const auto generated = testing::generate_synth_models(synth_);
    ASSERT_TRUE(generated) << generated.error();
    const auto installed = testing::install_models(models_, synth_);
    ASSERT_TRUE(installed) << installed.error();
  }

  testing::Ran serve(const std::vector<Request>& requests, std::vector<std::string> extra_args = {}) {
    std::string input;
    for (const auto& r : requests) input += line(r);
    std::vector<std::string> args = {"--models-dir", models_.string(), "--threads", "2"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    auto ran = run_engine(args, input);
    EXPECT_EQ(ran.status, 0) << ran.err;
    return ran;
  }

  // Two voices taking turns, with a second of silence around each utterance.
  fs::path conversation() {
    const auto gap = sounds_.silence("gap", 1.0);
    const auto a = sounds_.speak("a", "en-us", "The quick brown fox jumps over the lazy dog.");
    const auto b = sounds_.speak("b", "en+f3", "Hello there, this is the second speaker talking about the weather.");
    const auto c = sounds_.speak("c", "en-us", "Thanks. Let us move on to the budget for next quarter.");
    const auto d = sounds_.speak("d", "en+f3", "I agree. We should also review the travel costs before Friday.");
    return sounds_.join("conversation", {gap, a, gap, b, gap, c, gap, d, gap});
  }

  testing::TempDir dir_;
  testing::Sounds sounds_{dir_.path()};
  fs::path synth_ = dir_.path() / "synth";
  fs::path models_ = dir_.path() / "models";
};

// Models that cannot be made fail the test with the generator's message; the
// test program neither crashes nor goes on without them.
TEST(SpeechOpsFixture, AFailingGeneratorFailsTheTestWithItsMessage) {
  testing::TempDir dir;
  const auto generator = dir.path() / "generator.py";
  testing::write_text(generator, "import sys\nsys.exit('no onnx module here')\n");
  const auto self = fs::read_symlink("/proc/self/exe");
  const auto ran = testing::run_program(self, {"--gtest_filter=SpeechOps.TranscribeOfSilenceHasNoWords"}, "",
                                        {{"QARN_SYNTH_MODELS_GENERATOR", generator.string()}});
  EXPECT_EQ(ran.status, 1) << "1 is a failed test; a crash ends with a signal\n" << ran.out << ran.err;
  EXPECT_THAT(ran.out, ::testing::HasSubstr("no onnx module here"));
  EXPECT_THAT(ran.out, ::testing::HasSubstr("[  FAILED  ] SpeechOps.TranscribeOfSilenceHasNoWords"));
}

TEST_F(SpeechOps, VadFindsTwoUtterancesSeparatedBySilence) {
  const auto lead = sounds_.silence("lead", 1.0);
  const auto gap = sounds_.silence("gap", 2.0);
  const auto first = sounds_.speak("first", "en-us", "The quick brown fox jumps over the lazy dog.");
  const auto second = sounds_.speak("second", "en-us", "Speech recognition is working today.");
  const auto audio = sounds_.join("two", {lead, first, gap, second, lead});
  ASSERT_TRUE(sounds_.made()) << sounds_.made().error();
  const std::uint64_t first_end = 1000 + testing::wav_ms(first);
  const std::uint64_t second_start = first_end + 2000;
  const std::uint64_t second_end = second_start + testing::wav_ms(second);

  // Dictation engines answer "vad" too.
  auto answers = answers_of(serve({{1, VadReq{audio.string()}}}, {"--dictation"}));
  const auto& vad = answers.get<VadResult>(1);
  ASSERT_EQ(vad.spans_ms.size(), 2u) << encode_event({1, vad});
  const auto [s1, e1] = vad.spans_ms[0];
  const auto [s2, e2] = vad.spans_ms[1];
  EXPECT_GE(s1, 900u);
  EXPECT_LE(e1, first_end + 300);
  EXPECT_GE(s2, second_start - 100);
  EXPECT_LE(e2, second_end + 300);
  EXPECT_GT(e1 - s1, 1000u);
  EXPECT_GT(e2 - s2, 1000u);
  EXPECT_EQ(vad.speech_ms, (e1 - s1) + (e2 - s2));
  EXPECT_EQ(vad.audio_ms, testing::wav_ms(audio));
  EXPECT_TRUE(answers.progress.empty());
}

TEST_F(SpeechOps, TranscribeGivesTimedWordsInsideTheAudio) {
  const auto audio = conversation();
  ASSERT_TRUE(sounds_.made()) << sounds_.made().error();
  const std::uint64_t audio_ms = testing::wav_ms(audio);
  const TranscribeReq req{audio.string(), "en-GB", {"Orvek", "Q3#budget"}, "primer text"};
  auto answers = answers_of(serve({{1, req}, {2, req}, {3, PrepareReq{}}}));

  for (std::uint64_t id : {1u, 2u}) {
    const auto& result = answers.get<TranscribeResult>(id);
    EXPECT_EQ(result.model, "parakeet-tdt-0.6b-v2-int8");
    EXPECT_GT(result.rtfx, 0.0f);
    ASSERT_FALSE(result.words.empty());
    for (std::size_t i = 0; i < result.words.size(); ++i) {
      const auto& w = result.words[i];
      EXPECT_FALSE(w.text.empty());
      EXPECT_LE(w.start_ms, w.end_ms);
      EXPECT_LE(w.end_ms, audio_ms);
      EXPECT_GE(w.start_ms, 700u) << "the first second is silence, and chunks start 0.3 s before speech";
      EXPECT_FALSE(w.conf.has_value());
      if (i > 0) {
        EXPECT_LE(result.words[i - 1].start_ms, w.start_ms);
      }
    }
  }
  EXPECT_EQ(answers.get<TranscribeResult>(1).words, answers.get<TranscribeResult>(2).words);

  // Models load once: the first request reports them, the second does not.
  EXPECT_EQ(answers.stages(1), (std::vector<std::string>{"models", "vad", "asr"}));
  EXPECT_EQ(answers.stages(2), (std::vector<std::string>{"vad", "asr"}));
  const auto& asr_progress = answers.progress.at(1);
  EXPECT_EQ(asr_progress[0].fraction, 0.0f);
  EXPECT_EQ(asr_progress[1].fraction, 1.0f);
  EXPECT_EQ(asr_progress.back().stage, "asr");
  EXPECT_EQ(asr_progress.back().fraction, 1.0f);
  for (const auto& p : asr_progress) EXPECT_TRUE(p.fraction >= 0.0f && p.fraction <= 1.0f);

  // A loaded recogniser makes "prepare" only check the speaker models.
  EXPECT_TRUE(std::holds_alternative<Prepared>(answers.final.at(3)));
  EXPECT_TRUE(answers.stages(3).empty());
  EXPECT_TRUE(fs::is_regular_file(models_ / "parakeet-tdt-0.6b-v2-int8/bpe.vocab"));
}

TEST_F(SpeechOps, TranscribeOfSilenceHasNoWords) {
  const auto audio = sounds_.silence("quiet", 3.0);
  ASSERT_TRUE(sounds_.made()) << sounds_.made().error();
  auto answers = answers_of(serve({{1, TranscribeReq{audio.string(), "en", {}, {}}}}));
  const auto& result = answers.get<TranscribeResult>(1);
  EXPECT_TRUE(result.words.empty());
  const auto& p = answers.progress.at(1);
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p[p.size() - 2].stage, "asr");
  EXPECT_EQ(p[p.size() - 2].fraction, 0.0f);
  EXPECT_EQ(p.back().fraction, 1.0f);
}

TEST_F(SpeechOps, DiarizeNumbersSpeakersByFirstAppearance) {
  const auto audio = conversation();
  ASSERT_TRUE(sounds_.made()) << sounds_.made().error();
  const std::uint64_t audio_ms = testing::wav_ms(audio);
  auto answers = answers_of(serve({{1, DiarizeReq{audio.string(), 2u, 2u}}}));
  const auto& result = answers.get<DiarizeResult>(1);
  EXPECT_EQ(result.model, "pyannote-segmentation-3.0+titanet-large");
  ASSERT_GE(result.turns.size(), 2u);
  std::uint32_t next_new = 0;
  for (std::size_t i = 0; i < result.turns.size(); ++i) {
    const auto& t = result.turns[i];
    EXPECT_LT(t.start_ms, t.end_ms);
    EXPECT_LE(t.end_ms, audio_ms);
    if (i > 0) {
      EXPECT_LE(result.turns[i - 1].start_ms, t.start_ms);
    }
    EXPECT_LE(t.speaker, next_new) << "a speaker's number is given at its first turn";
    if (t.speaker == next_new) ++next_new;
  }
  EXPECT_EQ(next_new, 2u) << "two voices";
  EXPECT_EQ(answers.stages(1), (std::vector<std::string>{"models", "diarize"}));
}

TEST_F(SpeechOps, EmbedGivesUnitVectorsOfTheModelsDimension) {
  const auto audio = conversation();
  ASSERT_TRUE(sounds_.made()) << sounds_.made().error();
  const std::uint64_t audio_ms = testing::wav_ms(audio);
  auto answers = answers_of(serve({
      {1, EmbedReq{audio.string(), {{1000, 4000}}}},
      {2, EmbedReq{audio.string(), {{audio_ms - 2000, audio_ms + 5000}, {1000, 3000}}}},
  }));
  for (std::uint64_t id : {1u, 2u}) {
    const auto& result = answers.get<EmbedResult>(id);
    EXPECT_EQ(result.model, "titanet-large");
    EXPECT_EQ(result.space, "titanet-large-v1");
    ASSERT_EQ(result.embedding.size(), 192u);
    double norm = 0;
    for (float v : result.embedding) norm += static_cast<double>(v) * v;
    EXPECT_NEAR(std::sqrt(norm), 1.0, 1e-5);
  }
  EXPECT_EQ(answers.get<EmbedResult>(1).speech_ms, 3000u);
  // Only the audio that exists counts.
  EXPECT_EQ(answers.get<EmbedResult>(2).speech_ms, 4000u);
  EXPECT_TRUE(answers.progress.empty());
}

TEST_F(SpeechOps, BrokenModelFoldersAnswerWithTheirMessageAndTheEngineGoesOn) {
  const auto audio = sounds_.silence("quiet", 2.0);
  ASSERT_TRUE(sounds_.made()) << sounds_.made().error();
  const auto encoder = models_ / "parakeet-tdt-0.6b-v2-int8/encoder.int8.onnx";
  fs::remove(encoder);
  const auto speaker = models_ / "titanet-large/nemo_en_titanet_large.onnx";
  testing::write_text(speaker, "not a network");
  const TranscribeReq transcribe{audio.string(), "en", {}, {}};
  auto answers = answers_of(serve({{1, transcribe},
                                   {2, transcribe},
                                   {3, EmbedReq{audio.string(), {{0, 1000}}}},
                                   {4, DiarizeReq{audio.string(), {}, {}}},
                                   {5, HelloReq{}}}));
  const auto missing = fmt::format("model file {} is missing", encoder.string());
  EXPECT_EQ(answers.error(1), missing);
  // A failed load leaves the slot empty: the next request loads again.
  EXPECT_EQ(answers.error(2), missing);
  EXPECT_EQ(answers.stages(2), (std::vector<std::string>{"models"}));
  EXPECT_TRUE(answers.error(3).starts_with("cannot load the speaker model " + speaker.string() + ": "))
      << answers.error(3);
  EXPECT_TRUE(answers.error(4).starts_with("cannot load the diarization models")) << answers.error(4);
  EXPECT_TRUE(std::holds_alternative<HelloResult>(answers.final.at(5)));
}

}  // namespace
}  // namespace corvane_engine
