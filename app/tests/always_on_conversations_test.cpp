#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include "always_on_rig.hpp"
#include "corvane/commands/import_names.hpp"
#include "corvane/detect/conversations.hpp"
#include "qarn_audio/wav.hpp"
#include "qarn_core/repo/dictation.hpp"

namespace always_on_conversations_test {

using namespace always_on_rig;
using always_on::AlwaysOnSettings;
using always_on::Engine;
using corvane::testing::MemoryLog;
using qarn_core::repo::MeetingRepo;
using qarn_core::repo::Source;
using qarn_core::repo::Status;

// An engine over the rig's library, fed by the test.
struct EngineRig {
  Rig rig{AlwaysOnSettings{.enabled = true, .min_speech_s = 1}};
  std::vector<std::pair<std::string, bool>> changes;
  Engine engine{always_on::DbSink(
                    rig.shared->db, rig.dir.path(), rig.shared->settings_cell,
                    [this](const std::string& id, bool wake) { changes.emplace_back(id, wake); },
                    rig.seams().disk_free, rig.seams().wall_ms),
                AlwaysOnSettings{.min_speech_s = 1}.segmenter_config(), rig.clock, rig.seams().wall_ms};

  // `ms` of audio at `level`, the clock following the stream.
  void say(std::uint64_t ms, float level) {
    engine.feed(std::vector<float>(ms * 16, level));
    rig.clock->advance(ms);
  }
};

TEST(AlwaysOnStore, AConversationNeedsRoomOnTheDiskToBeSaved) {
  auto& log = MemoryLog::install();
  EngineRig e;
  e.rig.set_free(500ULL << 20);
  e.say(300, 0.0F);
  e.say(2'000, 0.1F);
  EXPECT_FALSE(e.engine.sink().is_open());
  EXPECT_TRUE(e.engine.conversation_open()) << "heard, but not saved";
  EXPECT_EQ(e.engine.sink().notice(),
            "The disk is almost full (500 MB free). Conversations are not saved until 1 GB is free.");
  e.engine.release();
  e.say(300, 0.0F);
  e.say(2'000, 0.1F);
  e.engine.release();
  EXPECT_TRUE(e.rig.meetings().empty());
  EXPECT_EQ(log.matching("always-on: 500 MB free, not saving conversations").size(), 1u) << "warned once";

  e.rig.set_free(5ULL << 30);
  e.say(300, 0.0F);
  e.say(2'000, 0.1F);
  EXPECT_TRUE(e.engine.sink().is_open());
  EXPECT_EQ(e.engine.sink().notice(), std::nullopt);
  EXPECT_EQ(log.matching("always-on: room on the disk again, saving conversations").size(), 1u);
}

TEST(AlwaysOnStore, ADiskFillingUpCutsTheConversationToTheAudioWritten) {
  auto& log = MemoryLog::install();
  EngineRig e;
  // Talk with short pauses, all of it recorded; the disk is looked at after
  // every 30 s of audio.
  auto talk = [&](int turns) {
    for (int i = 0; i < turns; ++i) {
      e.say(1'000, 0.1F);
      e.say(900, 0.0F);
    }
  };
  talk(16);
  e.rig.set_free(100ULL << 20);
  talk(16);
  ASSERT_TRUE(e.engine.sink().disk_full());
  EXPECT_EQ(log.matching("always-on: 100 MB free, the conversation stops here").size(), 1u);
  EXPECT_EQ(e.engine.sink().notice(),
            "The disk is almost full (100 MB free). Conversations are not saved until 1 GB is free.");
  e.engine.flush_now();
  const auto meetings = e.rig.meetings();
  ASSERT_EQ(meetings.size(), 1u);
  EXPECT_EQ(meetings[0].status, Status::processing);
  // 60 s less the frame that found the disk full.
  EXPECT_EQ(meetings[0].duration_ms, 59'970);
  EXPECT_EQ(*meetings[0].ended_at - meetings[0].started_at, 59'970);
  EXPECT_EQ(fs::file_size(e.rig.folder_of(meetings[0].id) / "mic.wav"), 44u + 59'970u * 32);
  EXPECT_EQ(e.changes.back(), std::pair(meetings[0].id, true));
}

TEST(AlwaysOnStore, ADictatedTailIsMarkedToSkipFromTheHoldOrTheRunAfterIt) {
  struct Case {
    const char* name;
    std::uint64_t hold_at;
    std::uint64_t skipped_ms;
  };
  // Speech 0-2 s, a pause longer than the tail, speech again 5-6 s: the run
  // after the pause starts with the 30 ms frame that holds 4.98 s, less its
  // 300 ms of pre-roll.
  for (const Case& c : {Case{"hold inside the last run", 5'500, 500}, Case{"run after the hold", 4'000, 1'320}}) {
    EngineRig e;
    e.say(2'000, 0.1F);
    e.say(3'000, 0.0F);
    e.say(1'000, 0.1F);
    e.engine.set_hold_start(c.hold_at);
    e.engine.release();
    const auto meetings = e.rig.meetings();
    ASSERT_EQ(meetings.size(), 1u) << c.name;
    auto spans = qarn_core::repo::DictationRepo(*e.rig.shared->db).skip_spans(meetings[0].id);
    ASSERT_TRUE(spans && spans->size() == 1) << c.name;
    const std::int64_t duration = *meetings[0].duration_ms;
    EXPECT_EQ(static_cast<std::int64_t>((*spans)[0].second), duration) << c.name;
    EXPECT_EQ(duration - static_cast<std::int64_t>((*spans)[0].first), static_cast<std::int64_t>(c.skipped_ms))
        << c.name;
  }
}

TEST(AlwaysOnStore, ChunksArePlacedOnTheStreamByTheirCaptureTime) {
  EngineRig e;
  e.engine.intake(audio(0, 300, 0.0F));
  e.engine.intake(audio(300, 300, 0.0F));
  EXPECT_EQ(e.engine.position(), 600u * 16);
  // A chunk 20 s later jumps; one overlapping audio already taken is cut.
  e.engine.intake(audio(20'000, 300, 0.0F));
  EXPECT_EQ(e.engine.position(), 20'300u * 16);
  e.engine.intake(audio(20'100, 300, 0.0F));
  EXPECT_EQ(e.engine.position(), 20'400u * 16);
  // Quiet the microphone did not deliver moves the stream on, up to 10 s.
  e.engine.idle(25'000);
  EXPECT_EQ(e.engine.position(), 25'000u * 16);
  e.engine.idle(40'000);
  EXPECT_EQ(e.engine.position(), 40'000u * 16);
}

class AlwaysOnRepair : public ::testing::Test {
 protected:
  // An always-on meeting a crash left open, with `samples` of audio in a
  // track whose header was never finished (none: no track).
  std::string open_conversation(std::optional<std::uint64_t> samples) {
    auto meeting = MeetingRepo(*rig_.shared->db)
                       .create({.started_at = kWallStart, .source = Source::always_on, .origin_device = "Desk"});
    EXPECT_TRUE(meeting);
    const fs::path folder = rig_.folder_of(meeting->id);
    fs::create_directories(folder);
    if (samples) {
      auto track = qarn_audio::wav::TrackWav::create(folder / "mic.wav");
      // Dropped unfinished, as by kill -9.
      EXPECT_TRUE(track && track->write(std::vector<float>(*samples, 0.1F)));
    }
    return meeting->id;
  }

  Rig rig_{AlwaysOnSettings{.enabled = true, .min_speech_s = 2}};
};

TEST_F(AlwaysOnRepair, KeepsWhatHoldsEnoughAudioAndDropsTheRest) {
  auto& log = MemoryLog::install();
  const std::string kept = open_conversation(3 * 16'000);
  const std::string short_one = open_conversation(16'000);
  const std::string no_track = open_conversation(std::nullopt);
  const auto modified = std::chrono::file_clock::to_sys(fs::last_write_time(rig_.folder_of(kept) / "mic.wav"));
  const std::int64_t modified_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(modified.time_since_epoch()).count();

  always_on::repair_open_conversations(*rig_.shared->db, rig_.dir.path(), 2);
  const auto meetings = rig_.meetings();
  ASSERT_EQ(meetings.size(), 1u);
  EXPECT_EQ(meetings[0].id, kept);
  EXPECT_EQ(meetings[0].status, Status::processing);
  EXPECT_EQ(meetings[0].duration_ms, 3'000);
  EXPECT_EQ(meetings[0].ended_at, modified_ms);
  EXPECT_FALSE(fs::exists(rig_.folder_of(short_one)));
  EXPECT_FALSE(fs::exists(rig_.folder_of(no_track)));
  EXPECT_EQ(log.matching("always-on: 1 conversation(s) a crash left open were kept, 2 dropped").size(), 1u);
}

TEST(AlwaysOnToday, CountsFromLocalMidnightOrOneWhereMidnightIsSkipped) {
  ::setenv("TZ", "America/Sao_Paulo", 1);
  ::tzset();
  struct Case {
    std::int64_t now_ms;
    std::int64_t midnight_ms;
  };
  // 2018-11-04 began at 01:00 in Sao Paulo (the clocks skipped 00:00-01:00);
  // 2018-11-05 began at 00:00 (-02:00).
  const std::vector<Case> cases{{1'541'343'600'000 + 5 * 3'600'000, 1'541'300'400'000},
                                {1'541'383'200'000 + 3'600'000, 1'541'383'200'000}};
  for (const Case& c : cases) EXPECT_EQ(always_on::local_midnight_ms(c.now_ms), c.midnight_ms) << c.now_ms;
}

}  // namespace always_on_conversations_test
