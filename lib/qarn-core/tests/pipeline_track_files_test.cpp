#include "qarn_core/pipeline/track_files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "qarn_audio/flac.hpp"
#include "qarn_core/pipeline/store.hpp"
#include "qarn_engine_proto/client.hpp"
#include "pipeline_log_capture.hpp"
#include "pipeline_wav_support.hpp"
#include "temp_dir.hpp"

namespace qarn_core::pipeline {
namespace {

namespace fs = std::filesystem;
using repo::TrackKind;

class TrackFiles : public ::testing::Test {
 protected:
  fs::path wav(std::string_view name, std::uint32_t samples) {
    auto path = dir_ / name;
    testing_support::write_wav(path, samples);
    return path;
  }

  qarn_test::TempDir temp_;
  const fs::path dir_ = temp_.path();
};

TEST_F(TrackFiles, AWavIsRepairedAndEncodedWithItsDurationFromTheSampleCount) {
  auto mic = wav("mic.wav", 48001);
  auto prepared = prepare_track(dir_, TrackKind::Mic);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
  ASSERT_TRUE(prepared->has_value());
  EXPECT_EQ((*prepared)->audio, mic);
  EXPECT_EQ((*prepared)->flac, dir_ / "mic.flac");
  EXPECT_EQ((*prepared)->wav, std::pair(mic, std::uint64_t{48001}));
  EXPECT_EQ((*prepared)->duration_ms, 3000u);
  EXPECT_EQ(qarn_engine_proto::flac_samples(dir_ / "mic.flac"), std::pair(std::uint64_t{48001}, std::uint32_t{16000}));

  // A second run after the WAV went takes the track from its FLAC.
  fs::remove(mic);
  auto again = prepare_track(dir_, TrackKind::Mic);
  ASSERT_TRUE(again.has_value() && again->has_value());
  EXPECT_EQ((*again)->audio, dir_ / "mic.flac");
  EXPECT_EQ((*again)->wav, std::nullopt);
  EXPECT_EQ((*again)->duration_ms, 3000u);
}

TEST_F(TrackFiles, AnEmptyOrMissingTrackYieldsNothingAndKeepsTheWav) {
  wav("system.wav", 0);
  auto empty = prepare_track(dir_, TrackKind::System);
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->has_value());
  EXPECT_TRUE(fs::exists(dir_ / "system.wav"));
  EXPECT_FALSE(fs::exists(dir_ / "system.flac"));

  auto missing = prepare_track(dir_, TrackKind::Mic);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  auto length = audio_length_ms(dir_ / "system.wav");
  ASSERT_FALSE(length.has_value());
  EXPECT_EQ(length.error().message(), "no audio: " + (dir_ / "system.wav").string() + " holds no audio");
}

TEST_F(TrackFiles, TheWavGoesOnlyWhenItsFlacHoldsEverySample) {
  auto mic = wav("mic.wav", 16000);
  ASSERT_TRUE(qarn_audio::flac::encode_wav(mic, dir_ / "mic.flac").has_value());

  struct Case {
    const char* flac;
    std::uint64_t samples;
  };
  // One sample fewer than the WAV's count, or a FLAC that is not there.
  testing_support::LogCapture log;
  for (const Case& c : {Case{"mic.flac", 16001}, Case{"missing.flac", 16000}}) {
    remove_wav_if_encoded(mic, dir_ / c.flac, c.samples);
    EXPECT_TRUE(fs::exists(mic)) << c.flac;
  }
  EXPECT_TRUE(log.contains("keeping " + mic.string() +
                           ": its FLAC states (16000, 16000) (samples, Hz), expected (16001, 16000)"))
      << fmt::format("{}", fmt::join(log.lines(), "\n"));
  EXPECT_TRUE(log.contains("keeping " + mic.string() + ": its FLAC states None (samples, Hz), expected (16000, 16000)"));
  remove_wav_if_encoded(mic, dir_ / "mic.flac", 16000);
  EXPECT_FALSE(fs::exists(mic));
  // Already gone: only a warning.
  remove_wav_if_encoded(mic, dir_ / "mic.flac", 16000);
  EXPECT_TRUE(fs::exists(dir_ / "mic.flac"));
  EXPECT_TRUE(log.contains("cannot remove " + mic.string() + ": "));
}

TEST(StoreTranscript, TurnsOfAllTracksShareOneTimeLineMicrophoneFirst) {
  auto row = [](TrackKind kind, std::int64_t idx, std::int64_t start, const char* text) {
    return repo::WordRow{kind, idx, start, start + 200, text, std::nullopt, std::string("k")};
  };
  std::vector<std::pair<TrackKind, std::vector<repo::WordRow>>> tracks = {
      {TrackKind::System, {row(TrackKind::System, 0, 0, "sys0"), row(TrackKind::System, 1, 5000, "sys5")}},
      {TrackKind::Mic, {row(TrackKind::Mic, 0, 0, "mic0"), row(TrackKind::Mic, 1, 6000, "mic6")}},
      {TrackKind::Mixed, {}},
  };
  auto stored = build_transcript(std::move(tracks));
  std::vector<std::string> turn_texts, word_texts;
  for (const auto& t : stored.turns) turn_texts.push_back(t.text);
  for (const auto& w : stored.words) word_texts.push_back(w.text);
  EXPECT_EQ(turn_texts, (std::vector<std::string>{"mic0", "sys0", "sys5", "mic6"}));
  EXPECT_EQ(word_texts, (std::vector<std::string>{"sys0", "sys5", "mic0", "mic6"}));
  EXPECT_TRUE(build_transcript({}).turns.empty());
}

}  // namespace
}  // namespace qarn_core::pipeline
