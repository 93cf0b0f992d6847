#include <gtest/gtest.h>
#include <unistd.h>

#include "fake_device_host.hpp"
#include "qarn_audio/devices.hpp"
#include "qarn_audio/permission.hpp"

namespace qarn_audio {
namespace {

using device_layer::Device;
using testing::FakeHost;

TEST(DeviceList, ListsEachNamedDeviceOnceInEnumerationOrder) {
  FakeHost host;
  host.input_devices = {Device{"1", "Desk Mic", {}}, Device{"2", "  ", {}}, Device{"3", std::nullopt, {}},
                        Device{"4", "Desk Mic", {}}, Device{"5", std::nullopt, {}}, Device{"6", " Headset", {}}};
  host.output_devices = {Device{"7", "Speakers", {}}, Device{"8", "", {}}};
  host.default_in = Device{"2", "  ", {}};
  host.default_out = Device{"9", "Elsewhere", {}};
  auto list = devices::list(host);
  EXPECT_EQ(list.inputs, (std::vector<std::string>{"Desk Mic", "unknown device", " Headset"}));
  EXPECT_EQ(list.outputs, (std::vector<std::string>{"Speakers"}));
  EXPECT_EQ(list.default_input, std::nullopt);
  EXPECT_EQ(list.default_output, "Elsewhere");

  host.enumeration_fails = true;
  host.default_in = std::nullopt;
  EXPECT_EQ(devices::list(host), (devices::AudioDevices{{}, {}, std::nullopt, "Elsewhere"}));
}

TEST(MicPermission, AuthorizedUnlessTheServerRefusesRecording) {
  FakeHost host;
  EXPECT_EQ(permission::to_text(permission::mic_access(host)), "authorized");
  host.refuses = true;
  EXPECT_EQ(permission::to_text(permission::mic_access(host)), "denied");
}

TEST(SystemAudioWatch, SilenceCountsOnlyWhileWatchedAndTheFirstWatcherRestartsIt) {
  auto& watch = permission::TAP_WATCH;
  watch.last_sound_ms = 1;
  EXPECT_EQ(permission::system_audio_silence(), std::nullopt);
  watch.begin();
  watch.sound();
  watch.begin();  // a second stream keeps what the first heard
  EXPECT_TRUE(watch.heard.load());
  auto silence = permission::system_audio_silence();
  ASSERT_TRUE(silence.has_value());
  EXPECT_TRUE(silence->second);
  EXPECT_LT(silence->first, 1000u);
  // A time ahead of the clock counts as no silence.
  watch.last_sound_ms = permission::mono_ms() + 10'000;
  EXPECT_EQ(permission::system_audio_silence()->first, 0u);
  watch.end();
  watch.end();
  watch.end();
  EXPECT_EQ(watch.watchers.load(), 0u);
  watch.begin();
  EXPECT_FALSE(watch.heard.load());
  watch.end();
}

TEST(SystemAudioWatch, WarnsOnlyAfterTwentySecondsOfBothAndNoFlag) {
  struct Case {
    std::uint64_t silent, other;
    bool a, b, warn;
  };
  for (const auto& c : std::vector<Case>{{25000, 21000, false, false, true},
                                         {25000, 19999, false, false, false},
                                         {20000, 20000, false, false, true},
                                         {20000, 20000, true, false, false},
                                         {20000, 20000, false, true, false}})
    EXPECT_EQ(permission::should_warn_system_audio(c.silent, c.a, c.other, c.b), c.warn)
        << c.silent << " " << c.other << " " << c.a << c.b;
}

TEST(OtherPrograms, OnlyAnotherProcessPlayingCounts) {
  FakeHost host;
  EXPECT_FALSE(permission::other_process_output_running(host));
  host.clients = {{static_cast<std::uint32_t>(getpid()), "self"}};
  EXPECT_FALSE(permission::other_process_output_running(host));
  host.clients.push_back({getpid() + 1u, "player"});
  EXPECT_TRUE(permission::other_process_output_running(host));
}

}  // namespace
}  // namespace qarn_audio
