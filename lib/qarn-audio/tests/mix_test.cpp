#include "qarn_audio/mix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio_fixtures.hpp"

namespace qarn_audio::mix {
namespace {

using qarn_audio::testing::read_all;
using qarn_audio::testing::TempDir;
using qarn_audio::testing::write_wav16;

// The 16-bit samples of a mixed file.
std::vector<long> mixed_samples(const std::filesystem::path& p) {
  std::vector<long> out;
  for (float s : read_all(p)) out.push_back(std::lround(s * 32768.0f));
  return out;
}

long expected_sample(float sum) { return std::min(32767L, std::lround(std::clamp(sum, -1.0f, 1.0f) * 32768.0f)); }

TEST(WriteMix, SumsTracksAtMinusThreeDecibelsAndClips) {
  TempDir dir;
  const std::vector<std::int16_t> samples{32767, -32768, 0, 16384, -1000, 1};
  write_wav16(dir / "a.wav", 16000, samples);
  write_wav16(dir / "b.wav", 16000, samples);

  ASSERT_TRUE(write_mix({dir / "a.wav", dir / "b.wav"}, dir / "two.flac"));
  ASSERT_TRUE(write_mix({dir / "a.wav"}, dir / "one.flac"));
  auto two = mixed_samples(dir / "two.flac");
  auto one = mixed_samples(dir / "one.flac");
  ASSERT_EQ(two.size(), samples.size());
  ASSERT_EQ(one.size(), samples.size());
  EXPECT_EQ(two[0], 32767);  // about 1.416 before clamping
  EXPECT_EQ(two[1], -32768);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    float level = static_cast<float>(samples[i]) / 32768.0f * kTrackGain;
    EXPECT_EQ(two[i], expected_sample(level + level)) << i;
    EXPECT_EQ(one[i], expected_sample(level)) << i;
  }
}

TEST(WriteMix, ShorterTrackEndsInSilence) {
  TempDir dir;
  std::vector<std::int16_t> long_track(160'000), short_track(64'000, 2000);
  for (std::size_t i = 0; i < long_track.size(); ++i) long_track[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
  write_wav16(dir / "long.wav", 16000, long_track);
  write_wav16(dir / "short.wav", 16000, short_track);
  ASSERT_TRUE(write_mix({dir / "short.wav", dir / "long.wav"}, dir / "mix.flac"));
  auto mixed = mixed_samples(dir / "mix.flac");
  ASSERT_EQ(mixed.size(), 160'000u);
  for (std::size_t i : {0ul, 63'999ul}) {
    float sum = 2000.0f / 32768.0f * kTrackGain + static_cast<float>(long_track[i]) / 32768.0f * kTrackGain;
    EXPECT_EQ(mixed[i], expected_sample(sum)) << i;
  }
  for (std::size_t i = 64'000; i < mixed.size(); i += 1111) {
    EXPECT_EQ(mixed[i], expected_sample(static_cast<float>(long_track[i]) / 32768.0f * kTrackGain)) << i;
  }
}

TEST(WriteMix, RefusesNoTracksAndMixedRates) {
  TempDir dir;
  EXPECT_EQ(write_mix({}, dir / "mix.flac").error(), Error::unsupported("no tracks to mix"));
  write_wav16(dir / "mic.wav", 16000, std::vector<std::int16_t>(100));
  write_wav16(dir / "system.wav", 48000, std::vector<std::int16_t>(100));
  auto mixed = write_mix({dir / "mic.wav", dir / "system.wav"}, dir / "mix.flac");
  ASSERT_FALSE(mixed.has_value());
  EXPECT_EQ(mixed.error(), Error::unsupported("track " + (dir / "system.wav").string() +
                                              " is 48000 Hz, the others are 16000 Hz"));
  EXPECT_EQ(write_mix({dir / "mic.wav", dir / "absent.wav"}, dir / "mix.flac").error().kind(), Error::Kind::Io);
}

}  // namespace
}  // namespace qarn_audio::mix
