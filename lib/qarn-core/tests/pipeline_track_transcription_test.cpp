#include "qarn_core/pipeline/track_transcription.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stub_engine.hpp"

namespace qarn_core::pipeline {
namespace {

namespace proto = qarn_engine_proto;

using qarn_test::StubEngine;

TEST(TrackTranscription, SendsHotWordsInEnglishAndCorrectsTheRows) {
  StubEngine engine;
  std::vector<proto::TranscribeReq> requests;
  engine.on_transcribe([&requests](const proto::TranscribeReq& req, const proto::ProgressFn& progress) {
    requests.push_back(req);
    if (progress) progress("asr", 0.5f);
    const std::vector<proto::Word> words = {
        {"hello", 0, 200, std::nullopt}, {"on", 500, 600, 0.8f}, {"guard.", 900, 1000, 0.9f}};
    return proto::TranscribeResult{words, "tiny-model", 3.0f};
  });
  std::vector<std::string> vocabulary = {"OnGuard", "  Acme   Widget "};
  lexicon::Lexicon lexicon(vocabulary, lexicon::default_mishearings_for(vocabulary));
  std::vector<std::pair<std::string, float>> reports;
  auto result = block_on(transcribe_track(engine, "/meetings/X/mic.asr.wav", repo::TrackKind::Mic, "you", lexicon,
                                          [&](std::string_view stage, float f) { reports.emplace_back(stage, f); }));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0],
            (proto::TranscribeReq{"/meetings/X/mic.asr.wav", "en", {"OnGuard", "Acme Widget"}, std::nullopt}));
  EXPECT_EQ(reports, (std::vector<std::pair<std::string, float>>{{"asr", 0.5f}}));
  EXPECT_EQ(result->model, "tiny-model");
  ASSERT_EQ(result->rows.size(), 2u);
  EXPECT_EQ(result->rows[0], (repo::WordRow{repo::TrackKind::Mic, 0, 0, 200, "hello", std::nullopt, "you"}));
  EXPECT_EQ(result->rows[1], (repo::WordRow{repo::TrackKind::Mic, 1, 500, 1000, "OnGuard.", 0.8f, "you"}));
}

TEST(TrackTranscription, EngineFailuresAndUnsendablePathsAreErrors) {
  StubEngine engine;
  engine.on_transcribe(
      [](const proto::TranscribeReq&, const proto::ProgressFn&) -> proto::Result<proto::TranscribeResult> {
        return std::unexpected(proto::Error::engine("model missing"));
      });
  lexicon::Lexicon none;
  auto failed = block_on(transcribe_track(engine, "/a.wav", repo::TrackKind::System, "others", none, {}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), Error::Kind::Engine);

  auto bad = block_on(transcribe_track(engine, std::filesystem::path("/x\xff.wav"), repo::TrackKind::Mic, "you", none, {}));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "invalid: path is not UTF-8: /x\xff.wav");
  EXPECT_EQ(engine.calls(StubEngine::Op::transcribe), 1);
}

TEST(TrackTranscription, EngineProgressBecomesJobProgress) {
  using P = std::optional<std::pair<std::string_view, float>>;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(job_progress("asr", 0.5f, 1, 2), (P{{"transcribe", 0.75f}}));
  EXPECT_EQ(job_progress("asr", 0.5f, 0, 1), (P{{"transcribe", 0.5f}}));
  EXPECT_EQ(job_progress("asr", nan, 1, 2), (P{{"transcribe", 0.5f}}));
  EXPECT_EQ(job_progress("models", inf, 0, 1), (P{{"models", 0.0f}}));
  EXPECT_EQ(job_progress("models", -inf, 0, 1), (P{{"models", 0.0f}}));
  EXPECT_EQ(job_progress("models", 1.5f, 0, 1), (P{{"models", 1.0f}}));
  EXPECT_EQ(job_progress("vad", 0.5f, 0, 1), std::nullopt);
}

TEST(TrackTranscription, GpuWaitFillsOverTwentyMinutesAndLabelsNameTheEngine) {
  EXPECT_EQ(gpu_wait_fraction(std::chrono::seconds(600)), 0.5f);
  EXPECT_EQ(gpu_wait_fraction(std::chrono::seconds(1300)), 1.0f);
  EXPECT_EQ(gpu_wait_fraction(std::chrono::milliseconds(0)), 0.0f);
  EXPECT_EQ(engine_label(false, "parakeet"), "onnx:parakeet");
  EXPECT_EQ(engine_label(true, ""), "gpu:");
}

}  // namespace
}  // namespace qarn_core::pipeline
