// The recorder with its real backend: a library database in a temporary data
// folder and a private PulseAudio server playing tones into the microphone
// and the default output.
#include <gtest/gtest.h>

#include <thread>

#include "app_test_support.hpp"
#include "corvane/platform/pulse_host.hpp"
#include "corvane/recording/recorder.hpp"
#include "corvane/shell/state.hpp"
#include "pulse_server.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace corvane::recorder {
namespace {

std::size_t wav_samples(const std::filesystem::path& p) { return (std::filesystem::file_size(p) - 44) / 2; }

struct LiveRig {
  qarn_audio::testing::PulseServer server;
  testing::TempDir data;
  std::shared_ptr<qarn_core::Db> db;
  std::vector<std::string> processed;
  std::shared_ptr<Recorder> rec;

  explicit LiveRig(bool devices = true) : server(devices) {
    auto opened = qarn_core::Db::open(data.path() / "library.db");
    EXPECT_TRUE(opened.has_value());
    db = std::make_shared<qarn_core::Db>(std::move(*opened));
    auto settings = std::make_shared<state::SharedSettings>();
    settings->value = qarn_core::settings::Settings::first_run("test box", qarn_core::settings::DeviceClass::Other);
    auto backend = std::make_shared<LiveBackend>(data.path(), db, settings,
                                                 [this](const std::string& id, HandOver) { processed.push_back(id); },
                                                 platform::pulse_host());
    rec = std::make_shared<Recorder>(backend, nullptr, nullptr);
  }

  std::optional<qarn_core::repo::Meeting> meeting(const std::string& id) {
    auto found = qarn_core::repo::MeetingRepo(*db).get(id);
    EXPECT_TRUE(found.has_value());
    return found ? *found : std::nullopt;
  }
};

TEST(RecorderLive, RecordsTenSecondsIntoTheMeetingFolderAndWritesTheEnd) {
  LiveRig rig;
  ASSERT_TRUE(rig.server.ready());
  auto system_tone = rig.server.play("sys", 440, 14, 2);
  auto mic_tone = rig.server.play("micfeed", 1000, 14, 1);
  auto started = rig.rec->start_tracked(Source::zoom);
  ASSERT_EQ(started.kind, StartOutcome::Kind::Started) << started.text;
  std::this_thread::sleep_for(std::chrono::seconds(10));
  ASSERT_TRUE(rig.rec->stop().has_value());

  auto meeting = rig.meeting(started.text);
  ASSERT_TRUE(meeting.has_value());
  ASSERT_TRUE(meeting->duration_ms.has_value());
  EXPECT_GE(*meeting->duration_ms, 10'000);
  EXPECT_EQ(meeting->ended_at, meeting->started_at + *meeting->duration_ms);
  EXPECT_EQ(meeting->origin_device, "test box");
  EXPECT_EQ(meeting->source, Source::zoom);
  auto folder = rig.data.path() / "meetings" / started.text;
  for (char c : started.text) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c)));
  auto expected = static_cast<std::size_t>(16 * *meeting->duration_ms);
  EXPECT_EQ(wav_samples(folder / "mic.wav"), expected);
  EXPECT_EQ(wav_samples(folder / "system.wav"), expected);
  EXPECT_EQ(rig.processed, std::vector<std::string>{started.text});
}

TEST(RecorderLive, ALostMicrophoneIsLoggedAndTheTracksStayEqual) {
  auto& log = testing::MemoryLog::install();
  LiveRig rig;
  ASSERT_TRUE(rig.server.ready());
  ASSERT_TRUE(qarn_audio::testing::PulseServer::pactl(
      "load-module module-remap-source source_name=mic2 master=micfeed.monitor "
      "source_properties=device.description=OtherMic channels=1"));
  auto started = rig.rec->start_tracked(Source::unknown);
  ASSERT_EQ(started.kind, StartOutcome::Kind::Started) << started.text;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(qarn_audio::testing::PulseServer::pactl("set-default-source mic2"));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(rig.rec->stop().has_value());
  auto gaps = log.matching("track padded");
  ASSERT_FALSE(gaps.empty());
  EXPECT_TRUE(gaps[0].starts_with("WARN corvane::recorder: Mic track padded ")) << gaps[0];
  EXPECT_TRUE(gaps[0].ends_with(" ms (device lost)")) << gaps[0];
  auto folder = rig.data.path() / "meetings" / started.text;
  EXPECT_EQ(wav_samples(folder / "mic.wav"), wav_samples(folder / "system.wav"));
}

TEST(RecorderLive, WithoutDevicesStartFailsAndLeavesNothing) {
  LiveRig rig(false);
  ASSERT_TRUE(rig.server.ready());
  auto refused = rig.rec->start_tracked(Source::unknown);
  EXPECT_EQ(refused.kind, StartOutcome::Kind::Refused);
  EXPECT_EQ(refused.text, kCaptureNotStarted);
  auto all = qarn_core::repo::MeetingRepo(*rig.db).list({});
  ASSERT_TRUE(all.has_value());
  EXPECT_TRUE(all->empty());
  auto meetings = rig.data.path() / "meetings";
  EXPECT_TRUE(!std::filesystem::exists(meetings) || std::filesystem::is_empty(meetings));
}

}  // namespace
}  // namespace corvane::recorder
