#include "qarn_audio/bleed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio_fixtures.hpp"

namespace qarn_audio::bleed {
namespace {

using qarn_audio::testing::TempDir;
using qarn_audio::testing::track_samples;
using qarn_audio::testing::write_wav16;

// A speech-like system envelope: levels that change from window to window.
std::vector<double> system_envelope(std::size_t n) {
  std::vector<double> v(n);
  std::uint32_t noise = 99;
  for (auto& x : v) {
    noise = noise * 1664525 + 1013904223;
    x = 0.01 + static_cast<double>(noise >> 8) / static_cast<double>(1u << 24) * 0.3;
  }
  return v;
}

// The microphone hearing the system audio `lag` windows later in each block
// of 50 windows, scaled by `level`.
std::vector<double> bleed_of(const std::vector<double>& system, const std::vector<std::size_t>& lag_per_block,
                             double level = 1.0) {
  std::vector<double> mic(system.size());
  for (std::size_t k = 0; k < mic.size(); ++k) {
    std::size_t lag = lag_per_block[std::min(k / 50, lag_per_block.size() - 1)];
    mic[k] = k >= lag ? system[k - lag] * level : 0.0;
  }
  return mic;
}

Mask mask_of(std::size_t windows, std::vector<std::size_t> lags, double level = 1.0) {
  auto system = system_envelope(windows);
  return mask_from(bleed_of(system, lags, level), system);
}

std::vector<int> blocks_masked(const Mask& mask) {
  std::vector<int> out;
  for (std::size_t a = 0; a < mask.size(); a += 50) out.push_back(mask[a]);
  return out;
}

TEST(BleedMask, MasksSecondsThatCopyTheSystemAudio) {
  EXPECT_EQ(mask_of(250, {2}), Mask(250, 1));
  EXPECT_EQ(candidate_lag(bleed_of(system_envelope(100), {2}), system_envelope(100), 50, 100), 2u);
  // 10 dB louder than what the loudspeakers give: a voice in the room.
  EXPECT_EQ(mask_of(250, {2}, std::sqrt(10.0)), Mask(250, 0));
  EXPECT_EQ(mask_of(250, {2}, 1.9), Mask(250, 1));  // under 6 dB louder still counts as bleed
}

TEST(BleedMask, NeighbouringSecondsMustAgreeOnTheDelay) {
  EXPECT_EQ(blocks_masked(mask_of(150, {3, 9, 4})), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(blocks_masked(mask_of(150, {3, 4, 9})), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(blocks_masked(mask_of(200, {9, 3, 4, 13})), (std::vector<int>{0, 1, 1, 0}));
}

TEST(BleedMask, ShortRecordingsAreNeverMasked) {
  struct Case {
    std::size_t windows;
    bool masked;
  };
  // 45 windows are one block; 70 and 74 merge their short tail into one
  // block; 75 leave a tail of 25 that stands as a second block.
  const Case cases[] = {{0, false}, {45, false}, {70, false}, {74, false}, {75, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows);
    EXPECT_EQ(mask_of(c.windows, {2}), Mask(c.windows, c.masked ? 1 : 0));
  }
}

TEST(BleedMask, SilentSystemAudioMasksNothing) {
  std::vector<double> silent(200, 0.0);
  EXPECT_EQ(mask_from(system_envelope(200), silent), Mask(200, 0));
}

TEST(BleedMask, EnvelopesMustShareTheirRateAndAreAlignedToTheMicrophone) {
  auto system = system_envelope(300);
  Envelope mic{bleed_of(system, {1}), 16000};
  Envelope longer{system, 16000};
  longer.values.resize(400, 0.5);
  EXPECT_EQ(mask_envelopes(mic, longer), Mask(300, 1));
  Envelope shorter{std::vector<double>(system.begin(), system.begin() + 150), 16000};
  EXPECT_EQ(blocks_masked(*mask_envelopes(mic, shorter)), (std::vector<int>{1, 1, 1, 0, 0, 0}));
  auto refused = mask_envelopes(mic, Envelope{system, 48000});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), Error::unsupported("mic is 16000 Hz, system is 48000 Hz"));
}

TEST(Envelope, IsTheRmsOfEachTwentyMilliseconds) {
  TempDir dir;
  std::vector<std::int16_t> samples(320, 16384);  // 0.5
  for (int i = 0; i < 10; ++i) samples.push_back(i % 2 ? 8192 : -8192);  // a partial window at 0.25
  write_wav16(dir / "mic.wav", 16000, samples);
  auto envelope = Envelope::from_file(dir / "mic.wav");
  ASSERT_TRUE(envelope.has_value());
  EXPECT_EQ(envelope->sample_rate, 16000u);
  EXPECT_EQ(envelope->values, (std::vector<double>{0.5, 0.25}));
  EXPECT_EQ(Envelope::from_file(dir / "absent.wav").error().kind(), Error::Kind::Io);
}

long at_gain(float gain) { return std::lround(0.5f * gain * 32768.0f); }
float ramp_gain(int distance) { return 1.0f - static_cast<float>(distance + 1) / 160.0f * kRampDepth; }

TEST(WriteMasked, TurnsRunsDownWithRampsAtInnerEdges) {
  TempDir dir;
  write_wav16(dir / "mic.wav", 16000, std::vector<std::int16_t>(2560 + 100, 16384));
  //              windows: 0  1  2  3  4  5  6  7   (320 samples each)
  const Mask middle{0, 0, 1, 1, 1, 1, 0, 0};
  ASSERT_EQ(write_masked(dir / "mic.wav", middle, dir / "middle.wav"), 2660u);
  auto out = track_samples(dir / "middle.wav");
  ASSERT_EQ(out.size(), 2660u);
  struct Expect {
    std::size_t at;
    long value;
  };
  for (auto [at, value] : {Expect{639, 16384}, Expect{640, at_gain(ramp_gain(0))}, Expect{700, at_gain(ramp_gain(60))},
                           Expect{799, at_gain(kFloorGain)}, Expect{1200, at_gain(kFloorGain)},
                           Expect{1900, at_gain(ramp_gain(19))}, Expect{1919, at_gain(ramp_gain(0))},
                           Expect{1920, 16384}, Expect{2600, 16384}}) {
    EXPECT_NEAR(out[at], value, 1) << at;
  }

  // A run from the first window ramps only at its end; one to the last window
  // only at its start; samples past the mask keep their level.
  const Mask edges{1, 1, 0, 0, 0, 0, 1, 1};
  ASSERT_TRUE(write_masked(dir / "mic.wav", edges, dir / "edges.wav"));
  out = track_samples(dir / "edges.wav");
  for (auto [at, value] : {Expect{0, at_gain(kFloorGain)}, Expect{600, at_gain(ramp_gain(39))},
                           Expect{639, at_gain(ramp_gain(0))}, Expect{1920, at_gain(ramp_gain(0))},
                           Expect{2559, at_gain(kFloorGain)}, Expect{2560, 16384}}) {
    EXPECT_NEAR(out[at], value, 1) << at;
  }
}

TEST(WriteMasked, MicrophoneThatRepeatsTheSystemAudioIsTurnedDownThroughout) {
  TempDir dir;
  // System audio: noise whose level changes every 20 ms; the microphone
  // hears it 40 ms later at the same level.
  auto levels = system_envelope(250);
  std::vector<std::int16_t> system(250 * 320), mic(system.size(), 0);
  std::uint32_t noise = 5;
  for (std::size_t i = 0; i < system.size(); ++i) {
    noise = noise * 1103515245 + 12345;
    double white = static_cast<double>(noise >> 16 & 0x7fff) / 16384.0 - 1.0;
    system[i] = static_cast<std::int16_t>(white * levels[i / 320] * 32767.0);
    if (i >= 640) mic[i] = system[i - 640];
  }
  write_wav16(dir / "system.wav", 16000, system);
  write_wav16(dir / "mic.wav", 16000, mic);
  auto mic_envelope = Envelope::from_file(dir / "mic.wav");
  auto system_env = Envelope::from_file(dir / "system.wav");
  ASSERT_TRUE(mic_envelope && system_env);
  auto mask = mask_envelopes(*mic_envelope, *system_env);
  ASSERT_TRUE(mask.has_value());
  EXPECT_EQ(*mask, Mask(250, 1));
  ASSERT_EQ(write_masked(dir / "mic.wav", *mask, dir / "mic.asr.wav"), mic.size());
  auto out = track_samples(dir / "mic.asr.wav");
  for (std::size_t i = 0; i < out.size(); i += 101) {
    EXPECT_NEAR(out[i], std::lround(static_cast<float>(mic[i]) / 32768.0f * kFloorGain * 32768.0f), 1) << i;
  }

  // A loud voice of its own in the room keeps the microphone as it is.
  for (std::size_t i = 0; i < mic.size(); ++i) mic[i] = static_cast<std::int16_t>(std::clamp(mic[i] * 4, -32768, 32767));
  write_wav16(dir / "loud.wav", 16000, mic);
  EXPECT_EQ(*mask_envelopes(*Envelope::from_file(dir / "loud.wav"), *system_env), Mask(250, 0));
}

}  // namespace
}  // namespace qarn_audio::bleed
