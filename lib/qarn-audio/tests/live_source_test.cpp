#include "qarn_audio/live_source.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include <fmt/format.h>

#include "fake_device_host.hpp"
#include "qarn_audio/permission.hpp"

namespace qarn_audio::source {
namespace {

using device_layer::BufferTiming;
using device_layer::Device;
using device_layer::SampleFormat;
using testing::FakeHost;

class FixedClock final : public Clock {
 public:
  std::uint64_t us = 0;
  std::uint64_t now_ms() const override { return us / 1000; }
  std::uint64_t now_us() const override { return us; }
  void sleep_ms(std::uint64_t) const override {}
};

template <class T>
std::vector<unsigned char> bytes_of(std::vector<T> values) {
  std::vector<unsigned char> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

TEST(LiveSource, ConvertsEverySupportedFormatToFloat) {
  struct Case {
    SampleFormat format;
    std::vector<unsigned char> bytes;
    std::vector<float> expected;
  };
  std::vector<Case> cases = {
      {SampleFormat::I16, bytes_of<std::int16_t>({-32768, 16384}), {-1.0f, 0.5f}},
      {SampleFormat::U16, bytes_of<std::uint16_t>({0, 32768, 49152}), {-1.0f, 0.0f, 0.5f}},
      // The upper byte of a 24-bit word is ignored; the sign comes from bit 23.
      {SampleFormat::I24, bytes_of<std::uint32_t>({0x00C00000u, 0xFF400000u}), {-0.5f, 0.5f}},
      {SampleFormat::I32, bytes_of<std::int32_t>({INT32_MIN, 1 << 30}), {-1.0f, 0.5f}},
      {SampleFormat::F32, bytes_of<float>({0.25f, -0.75f}), {0.25f, -0.75f}},
      {SampleFormat::F64, bytes_of<double>({0.125, -1.0}), {0.125f, -1.0f}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_f32(c.bytes.data(), c.bytes.size(), c.format), c.expected) << device_layer::short_name(c.format);
    EXPECT_TRUE(is_supported(c.format));
  }
  for (auto f : {SampleFormat::I8, SampleFormat::U8, SampleFormat::I64, SampleFormat::U24, SampleFormat::DsdU8})
    EXPECT_FALSE(is_supported(f)) << device_layer::short_name(f);
}

TEST(LiveSource, StampsByTheSmallestClockOffsetAndNeverAfterNow) {
  FixedClock clock;
  Stamper stamper;
  // Host clock 1,000,000 us ahead of the shared clock; 20 ms latency.
  clock.us = 50'000;
  EXPECT_EQ(stamper.stamp(BufferTiming{1'050'000, 1'030'000}, clock), 30u);
  // A late callback (offset larger) keeps the earlier, smaller offset.
  clock.us = 120'000;
  EXPECT_EQ(stamper.stamp(BufferTiming{1'100'000, 1'080'000}, clock), 80u);
  // A capture instant before the clock's start stamps 0.
  EXPECT_EQ(stamper.stamp(BufferTiming{1'100'000, 900'000}, clock), 0u);
  // Never later than now.
  EXPECT_EQ(stamper.stamp(BufferTiming{1'100'000, 1'500'000}, clock), 120u);
}

TEST(LiveSource, WatchSeesAChangedOrVanishedDefault) {
  FakeHost host;
  Device a{"a", "A", std::nullopt};
  Device b{"b", "B", std::nullopt};
  struct Case {
    Watch watch;
    std::optional<Device> now;
    bool changed;
  };
  std::vector<Case> cases = {
      {Watch{}, b, false},
      {Watch{Watch::Kind::DefaultInput, "a"}, a, false},
      {Watch{Watch::Kind::DefaultInput, "a"}, b, true},
      {Watch{Watch::Kind::DefaultInput, "a"}, std::nullopt, true},
      {Watch{Watch::Kind::DefaultInput, std::nullopt}, std::nullopt, false},
      {Watch{Watch::Kind::DefaultInput, std::nullopt}, a, true},
  };
  for (const auto& c : cases) {
    host.default_in = c.now;
    EXPECT_EQ(c.watch.changed(host), c.changed);
    Watch output = c.watch;
    if (output.kind != Watch::Kind::None) output.kind = Watch::Kind::DefaultOutput;
    host.default_out = c.now;
    host.default_in = std::nullopt;
    EXPECT_EQ(output.changed(host), c.changed);
  }
}

std::shared_ptr<FakeHost> host_with_devices() {
  auto host = std::make_shared<FakeHost>();
  host->input_devices = {Device{"in.usb", "USB Mic", std::nullopt}, Device{"in.builtin", "Built-in", std::nullopt}};
  host->default_in = host->input_devices[1];
  host->default_out = Device{"out.speakers", "Speakers", "out.speakers.monitor"};
  return host;
}

TEST(LiveSource, NamedMicrophoneIsUsedAndAMissingOneFallsBackToTheDefault) {
  auto host = host_with_devices();
  auto clock = std::make_shared<FixedClock>();
  {
    auto named = DevioMicFactory(host, "USB Mic", clock).open();
    ASSERT_TRUE(named.has_value()) << named.error().message();
    auto missing = DevioMicFactory(host, "Unplugged", clock).open();
    ASSERT_TRUE(missing.has_value());
  }
  ASSERT_EQ(host->streams.size(), 2u);
  EXPECT_EQ(host->streams[0].input_id, "in.usb");
  EXPECT_EQ(host->streams[1].input_id, "in.builtin");

  host->default_in = std::nullopt;
  auto none = DevioMicFactory(host, "Unplugged", clock).open();
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "audio device error: no default input device");
}

TEST(LiveSource, RefusesDevicesOutsideTheSixSampleFormats) {
  auto host = host_with_devices();
  host->config.format = SampleFormat::I8;
  auto source = DevioMicFactory(host, std::nullopt, std::make_shared<FixedClock>()).open();
  ASSERT_FALSE(source.has_value());
  EXPECT_EQ(source.error().message(), "audio device error: unsupported sample format I8");
  EXPECT_TRUE(host->streams.empty());
}

TEST(LiveSource, DeliversStampedChunksThenSilenceAndReportsStreamErrorsAsLost) {
  auto host = host_with_devices();
  auto clock = std::make_shared<FixedClock>();
  auto source = DevioMicFactory(host, std::nullopt, clock).open();
  ASSERT_TRUE(source.has_value());
  auto& callbacks = host->streams.at(0).callbacks;

  clock->us = 40'000;
  auto now = device_layer::host_now_us();
  auto bytes = bytes_of<float>({0.5f, -0.5f, 0.25f, 0.0f});
  callbacks.data(bytes.data(), bytes.size(), BufferTiming{now, now - 10'000});
  auto first = (*source)->next();
  ASSERT_TRUE(std::holds_alternative<Chunk>(first));
  const auto& chunk = std::get<Chunk>(first);
  EXPECT_EQ(chunk.samples, (std::vector<float>{0.5f, -0.5f, 0.25f, 0.0f}));
  EXPECT_EQ(chunk.at_ms, 30u);
  EXPECT_EQ(chunk.rate, 48000u);
  EXPECT_EQ(chunk.channels, 2u);

  auto quiet = (*source)->next();
  ASSERT_TRUE(std::holds_alternative<Silent>(quiet));
  EXPECT_EQ(std::get<Silent>(quiet).at_ms, 40u);

  callbacks.error(device_layer::StreamError::Overrun);
  callbacks.error(device_layer::StreamError::Underrun);
  EXPECT_TRUE(std::holds_alternative<Silent>((*source)->next()));
  callbacks.error(device_layer::StreamError::DeviceGone);
  EXPECT_TRUE(std::holds_alternative<Lost>((*source)->next()));
}

TEST(LiveSource, SystemAudioStreamsAreNumberedAndFeedTheTapWatch) {
  auto host = host_with_devices();
  auto clock = std::make_shared<FixedClock>();
  std::uint32_t n = TAP_COUNTER.load();
  auto& watch = permission::TAP_WATCH;
  {
    auto first = DevioLoopbackFactory(host, clock).open();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(watch.watchers.load(), 1u);
    EXPECT_FALSE(watch.heard.load());
    auto zeros = bytes_of<float>({0.0f, 0.0f});
    host->streams.at(0).callbacks.data(zeros.data(), zeros.size(), BufferTiming{device_layer::host_now_us(), {}});
    EXPECT_FALSE(watch.heard.load());
    auto second = DevioLoopbackFactory(host, clock).open();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(watch.watchers.load(), 2u);
    auto sound = bytes_of<float>({0.0f, 0.1f});
    host->streams.at(1).callbacks.data(sound.data(), sound.size(), BufferTiming{device_layer::host_now_us(), {}});
    EXPECT_TRUE(watch.heard.load());
  }
  EXPECT_EQ(watch.watchers.load(), 0u);
  ASSERT_EQ(host->streams.size(), 2u);
  EXPECT_EQ(host->streams[0].input_id, "out.speakers.monitor");
  EXPECT_EQ(host->streams[0].name, fmt::format("qarn system audio {}.{}", getpid(), n));
  EXPECT_EQ(host->streams[1].name, fmt::format("qarn system audio {}.{}", getpid(), n + 1));

  host->default_out = std::nullopt;
  auto none = DevioLoopbackFactory(host, clock).open();
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "audio device error: no default output device");
}

}  // namespace
}  // namespace qarn_audio::source
