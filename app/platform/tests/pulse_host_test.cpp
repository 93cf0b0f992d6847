// The PulseAudio device layer against a private sound server: the device
// list, the permission answers and live two-track recordings.
#include "corvane/platform/pulse_host.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "pulse_server.hpp"
#include "qarn_audio/devices.hpp"
#include "qarn_audio/live_source.hpp"
#include "qarn_audio/permission.hpp"

namespace corvane::platform {
namespace {

namespace devices = qarn_audio::devices;
namespace permission = qarn_audio::permission;
using qarn_audio::capture::TrackKind;
using qarn_audio::source::DeviceChoice;
using qarn_audio::source::start_recording;
using qarn_audio::testing::PulseServer;
using qarn_audio::testing::TempDir;
using qarn_audio::testing::eventually;
using qarn_audio::testing::track_samples;

TEST(DevicePulse, ListsServerDevicesOnceWithoutMonitors) {
  PulseServer server;
  ASSERT_TRUE(server.ready());
  // A second input with the same description is listed once.
  ASSERT_TRUE(PulseServer::pactl(
      "load-module module-remap-source source_name=mic2 master=micfeed.monitor "
      "source_properties=device.description=TestMic channels=1"));
  auto host = pulse_host();
  auto list = devices::list(*host);
  EXPECT_EQ(list.inputs, (std::vector<std::string>{"TestMic"}));
  EXPECT_EQ(list.outputs, (std::vector<std::string>{"SystemOut", "MicFeed"}));
  EXPECT_EQ(list.default_input, "TestMic");
  EXPECT_EQ(list.default_output, "SystemOut");
  EXPECT_EQ(permission::mic_access(*host), permission::MicAccess::Authorized);
}

TEST(DevicePulse, AnotherProgramPlaysOnlyWhileItsStreamRuns) {
  PulseServer server;
  ASSERT_TRUE(server.ready());
  auto host = pulse_host();
  EXPECT_FALSE(permission::other_process_output_running(*host));
  auto player = server.play("sys", 440, 20, 2);
  EXPECT_TRUE(eventually([&] { return permission::other_process_output_running(*host); }, std::chrono::seconds(5)));
  player->stop();
  EXPECT_TRUE(eventually([&] { return !permission::other_process_output_running(*host); }, std::chrono::seconds(5)));
}

// Energy of one frequency in a stretch of 16 kHz samples (Goertzel).
double power_at(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to, double hz) {
  double coeff = 2.0 * std::cos(2.0 * M_PI * hz / 16000.0);
  double q1 = 0, q2 = 0;
  for (std::size_t i = from; i < to && i < s.size(); ++i) {
    double q0 = coeff * q1 - q2 + s[i];
    q2 = q1;
    q1 = q0;
  }
  return q1 * q1 + q2 * q2 - coeff * q1 * q2;
}

TEST(LivePulse, RecordsTheMicrophoneAndTheSystemOutputIntoAlignedTracks) {
  PulseServer server;
  ASSERT_TRUE(server.ready());
  TempDir out;
  auto system_tone = server.play("sys", 440, 14, 2);
  auto mic_tone = server.play("micfeed", 1000, 14, 1);
  auto recorder = start_recording(out.path(), DeviceChoice{}, pulse_host());
  ASSERT_TRUE(recorder.has_value()) << recorder.error().message();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  auto result = std::move(*recorder).stop();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_GE(result->elapsed_ms, 10'000u);

  auto mic = track_samples(result->mic_path);
  auto system = track_samples(result->system_path);
  EXPECT_EQ(mic.size(), 16 * result->elapsed_ms);
  EXPECT_EQ(system.size(), 16 * result->elapsed_ms);
  std::size_t from = 32'000, to = 144'000;  // 2 s to 9 s
  EXPECT_GT(power_at(mic, from, to, 1000), 100 * power_at(mic, from, to, 440));
  EXPECT_GT(power_at(system, from, to, 440), 100 * power_at(system, from, to, 1000));
}

TEST(LivePulse, AChangedDefaultMicrophoneIsReopenedWithAGap) {
  PulseServer server;
  ASSERT_TRUE(server.ready());
  ASSERT_TRUE(PulseServer::pactl(
      "load-module module-remap-source source_name=mic2 master=micfeed.monitor "
      "source_properties=device.description=OtherMic channels=1"));
  TempDir out;
  auto mic_tone = server.play("micfeed", 1000, 10, 1);
  auto recorder = start_recording(out.path(), DeviceChoice{}, pulse_host());
  ASSERT_TRUE(recorder.has_value()) << recorder.error().message();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(PulseServer::pactl("set-default-source mic2"));
  std::this_thread::sleep_for(std::chrono::seconds(4));
  auto result = std::move(*recorder).stop();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_FALSE(result->gaps.empty());
  EXPECT_EQ(result->gaps.front().track, TrackKind::Mic);
  EXPECT_GE(result->gaps.front().start_ms, 1'000u);
  auto mic = track_samples(result->mic_path);
  EXPECT_EQ(mic.size(), 16 * result->elapsed_ms);
  EXPECT_EQ(track_samples(result->system_path).size(), mic.size());
  // The reopened microphone records again after the gap.
  std::size_t after = 16 * result->gaps.front().end_ms;
  ASSERT_LT(after, mic.size());
  EXPECT_GT(power_at(mic, after, mic.size(), 1000), 100 * power_at(mic, after, mic.size(), 440));
}

TEST(LivePulse, WithoutAnyDeviceTheRecordingDoesNotStart) {
  PulseServer server(false);
  ASSERT_TRUE(server.ready());
  TempDir out;
  auto recorder = start_recording(out.path() / "meeting", DeviceChoice{}, pulse_host());
  ASSERT_FALSE(recorder.has_value());
  EXPECT_EQ(recorder.error().message(), "audio device error: no default input device");
}

}  // namespace
}  // namespace corvane::platform
