#include "qarn_audio/resample.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "lib/qarn-audio/src/resample/sinc_design.hpp"

namespace qarn_audio::resample {
namespace {

ToMono16k make(std::uint32_t rate, std::uint16_t channels) {
  auto c = ToMono16k::create(rate, channels);
  EXPECT_TRUE(c.has_value());
  return std::move(*c);
}

// Pushes the input in uneven pieces, then flushes.
std::vector<float> convert(ToMono16k& c, const std::vector<float>& input) {
  std::vector<float> out;
  std::size_t at = 0, piece = 1;
  while (at < input.size()) {
    std::size_t n = std::min(piece * c.channels(), input.size() - at);
    EXPECT_TRUE(c.push(std::span(input).subspan(at, n), out));
    at += n;
    piece = piece * 3 % 997 + 1;
  }
  EXPECT_TRUE(c.flush(out));
  return out;
}

TEST(ToMono16k, PassesSixteenKilohertzThroughAsChannelMean) {
  auto c = make(16000, 2);
  std::vector<float> out;
  ASSERT_TRUE(c.push(std::vector<float>{0.5f, 0.1f, -1.0f, 0.0f, 0.25f}, out));
  ASSERT_TRUE(c.flush(out));
  EXPECT_EQ(out, (std::vector<float>{0.3f, -0.5f}));  // the fifth sample is half a frame
  EXPECT_EQ(c.delay_samples(), 0u);
}

TEST(ToMono16k, StreamLengthIsInputDurationRoundedHalfUp) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    std::size_t frames;
    std::size_t block;
    std::uint64_t delay;
  };
  const Case cases[] = {
      {48000, 1, 480, 480, 42},   {48000, 2, 100'001, 480, 42}, {44100, 1, 1, 441, 46},
      {44100, 1, 44'100, 441, 46}, {44100, 3, 12'345, 441, 46}, {8000, 1, 8'001, 80, 256},
      {96000, 1, 96'003, 960, 21}, {4000, 1, 4'001, 40, 512},   {22050, 1, 7, 220, 92},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.rate << " Hz x " << k.channels << ", " << k.frames << " frames");
    auto c = make(k.rate, k.channels);
    EXPECT_EQ(c.block_frames(), k.block);
    EXPECT_EQ(c.delay_samples(), k.delay);
    std::vector<float> input(k.frames * k.channels, 0.1f);
    auto out = convert(c, input);
    std::uint64_t expected = (k.frames * 16000ULL + k.rate / 2) / k.rate;
    EXPECT_EQ(out.size(), expected);
    // The converter starts a fresh stream after a flush.
    EXPECT_EQ(convert(c, input).size(), expected);
  }
}

TEST(ToMono16k, ResamplesOnlyWholeBlocks) {
  for (std::uint32_t rate : {48000u, 44100u, 96000u}) {
    auto c = make(rate, 1);
    std::vector<float> out;
    ASSERT_TRUE(c.push(std::vector<float>(c.block_frames() - 1, 0.2f), out));
    EXPECT_TRUE(out.empty()) << rate;
    ASSERT_TRUE(c.push(std::vector<float>(1, 0.2f), out));
    // One block's outputs, less the dropped filter delay.
    EXPECT_EQ(out.size(), 160 - c.delay_samples()) << rate;
  }
}

// A click at input frame k lands where the filter's remaining sub-sample
// delay puts it: output round((k + 128) x 16000 / rate) - delay, which is
// within one sample of k x 16000 / rate.
TEST(ToMono16k, ClickLandsAtItsTimeAfterDelayCompensation) {
  for (std::uint32_t rate : {48000u, 44100u}) {
    for (std::size_t k : {0u, 300u, 2'999u, 10'000u, 10'001u}) {
      auto c = make(rate, 1);
      std::vector<float> input(k + rate / 10, 0.0f);
      input[k] = 1.0f;
      auto out = convert(c, input);
      auto peak = static_cast<std::int64_t>(std::max_element(out.begin(), out.end()) - out.begin());
      double ratio = 16000.0 / rate;
      auto expected = std::llround((k + 128.0) * ratio) - static_cast<std::int64_t>(c.delay_samples());
      EXPECT_EQ(peak, expected) << rate << " Hz, click at " << k;
      EXPECT_LE(std::abs(static_cast<double>(peak) - k * ratio), 1.0);
    }
  }
}

TEST(ToMono16k, KeepsToneInBandAndRemovesAliases) {
  const double pi = std::numbers::pi;
  for (std::uint32_t rate : {48000u, 44100u, 8000u}) {
    SCOPED_TRACE(rate);
    auto c = make(rate, 1);
    double ratio = 16000.0 / rate;
    double shift = 128.0 * ratio - static_cast<double>(c.delay_samples());  // output samples
    std::vector<float> tone(rate, 0.0f);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(0.5 * std::sin(2 * pi * 1000.0 * i / rate));
    auto out = convert(c, tone);
    double worst = 0.0;
    for (std::size_t m = 2000; m < 14000; ++m) {
      double ideal = 0.5 * std::sin(2 * pi * 1000.0 * (m - shift) / 16000.0);
      worst = std::max(worst, std::abs(out[m] - ideal));
    }
    EXPECT_LT(worst, 2e-3);
  }
  // 12 kHz lies above the 8 kHz limit of the output and must not fold back.
  auto c = make(48000, 1);
  std::vector<float> high(48000);
  for (std::size_t i = 0; i < high.size(); ++i) high[i] = static_cast<float>(std::sin(2 * pi * 12000.0 * i / 48000));
  auto out = convert(c, high);
  double energy = 0.0;
  for (std::size_t m = 2000; m < 14000; ++m) energy += out[m] * out[m];
  EXPECT_LT(std::sqrt(energy / 12000), 1e-3);
}

// Raw output n computed the way the converter first did, in double precision:
// the filtered input at the four table positions around n x rate / 16000 - 128,
// joined by the design's cubic. Frames outside the input are silence.
double direct_output(const std::vector<double>& table, std::uint32_t rate, const std::vector<float>& input,
                     std::uint64_t n) {
  const std::int64_t half = design::kHalf, over = design::kOversampling;
  std::uint64_t scaled = n * rate;
  std::int64_t whole = static_cast<std::int64_t>(scaled / 16000) - half;
  std::uint64_t sub_scaled = (scaled % 16000) * over;
  std::int64_t position = whole * over + static_cast<std::int64_t>(sub_scaled / 16000);
  auto cubic = design::cubic_weights(static_cast<double>(sub_scaled % 16000) / 16000.0);
  double out = 0.0;
  for (std::int64_t k = 0; k < 4; ++k) {
    std::int64_t at = position - 1 + k;
    std::int64_t frame = at >= 0 ? at / over : -((-at + over - 1) / over);
    const double* taps = &table[static_cast<std::size_t>(at - frame * over) * kSincLength];
    double filtered = 0.0;
    for (std::int64_t p = 0; p < static_cast<std::int64_t>(kSincLength); ++p) {
      std::int64_t i = frame - (half - 1) + p;
      if (i >= 0 && i < static_cast<std::int64_t>(input.size())) filtered += taps[p] * input[i];
    }
    out += cubic[k] * filtered;
  }
  return out;
}

// The single-precision phase tables stay within one 16-bit step of the
// double-precision design, for rates with few phases (48, 96 kHz), many
// (11.025 kHz: 640) and those read between rows of a finer grid (44.056 kHz
// down, 4.001 kHz up).
TEST(ToMono16k, StaysWithinOneSixteenBitStepOfTheDesign) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> full_scale(-1.0f, 1.0f);
  for (std::uint32_t rate : {48000u, 44100u, 22050u, 11025u, 8000u, 96000u, 44056u, 4001u}) {
    SCOPED_TRACE(rate);
    std::vector<float> noise(rate / 5);
    for (auto& v : noise) v = full_scale(random);
    auto c = make(rate, 1);
    auto out = convert(c, noise);
    ASSERT_EQ(out.size(), (noise.size() * 16000 + rate / 2) / rate);
    auto table = design::oversampled_table(rate);
    double worst = 0.0;
    for (std::size_t m = 0; m < out.size(); ++m) {
      double expected = direct_output(table, rate, noise, m + c.delay_samples());
      worst = std::max(worst, std::abs(out[m] - expected));
    }
    EXPECT_LE(worst, 1.0 / 32768);
  }
}

TEST(ToMono16k, RefusesEmptyFormatsAndRatesNoRecordingUses) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    const char* text;
  };
  const Case cases[] = {
      {0, 2, "resample error: invalid input format 0 Hz x 2 ch"},
      {48000, 0, "resample error: invalid input format 48000 Hz x 0 ch"},
      {1, 1, "unsupported audio: the audio's sample rate (1 Hz) is outside what recordings use (4000 to 384000 Hz)"},
  };
  for (const auto& k : cases) {
    auto c = ToMono16k::create(k.rate, k.channels);
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().message(), k.text);
  }
}

}  // namespace
}  // namespace qarn_audio::resample
