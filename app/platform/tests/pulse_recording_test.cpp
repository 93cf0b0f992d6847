// The other programs recording from the sound server, as call detection
// reads them: client streams from an input with their process, but not the
// streams that record an output's monitor, and a notice when one comes or
// goes.
#include <gtest/gtest.h>

#include <atomic>

#include "corvane/platform/pulse_host.hpp"
#include "pulse_server.hpp"

namespace corvane::platform {
namespace {

using qarn_audio::testing::Child;
using qarn_audio::testing::eventually;
using qarn_audio::testing::PulseServer;

std::vector<qarn_audio::device_layer::RecordingClient> recording_now(qarn_audio::device_layer::Host& host) {
  auto streams = host.recording();
  EXPECT_TRUE(streams) << streams.error().text();
  return streams ? *streams : std::vector<qarn_audio::device_layer::RecordingClient>{};
}

TEST(RecordingPulse, ListsProgramsRecordingAnInputAndTellsWhenTheyComeAndGo) {
  PulseServer server;
  ASSERT_TRUE(server.ready());
  auto host = pulse_host();
  std::atomic<int> notices{0};
  auto watch = host->watch_recording([&] { ++notices; });
  ASSERT_NE(watch, nullptr);
  EXPECT_TRUE(recording_now(*host).empty());

  // System sound recorded from the output's monitor is no microphone use.
  Child monitor({"pacat", "--record", "-d", "sys.monitor", "--client-name=monitor", "/dev/null"});
  Child microphone({"pacat", "--record", "-d", "mic", "/dev/null"});
  ASSERT_TRUE(eventually([&] { return recording_now(*host).size() == 1u; }, std::chrono::seconds(5)));
  const auto streams = recording_now(*host);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].binary, "pacat");
  EXPECT_GT(streams[0].pid, 0u);
  EXPECT_TRUE(eventually([&] { return notices > 0; }, std::chrono::seconds(5)));

  const int before = notices;
  microphone.stop();
  EXPECT_TRUE(eventually([&] { return recording_now(*host).empty(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(eventually([&] { return notices > before; }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace corvane::platform
