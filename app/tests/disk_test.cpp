#include "corvane/recording/disk.hpp"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <filesystem>

namespace corvane::disk {
namespace {

TEST(Disk, VerdictsAndSentencesAtTheirByteThresholds) {
  EXPECT_EQ(start_check(1'073'741'824), std::nullopt);
  EXPECT_EQ(start_check(1'073'741'823),
            "Only 1023 MB is free on this disk. A recording needs at least 1024 MB free, so it did not start. Free "
            "up some space and try again.");
  struct Case {
    std::uint64_t free;
    Verdict verdict;
  };
  for (const auto& c : std::vector<Case>{
           {2'147'483'648, {}},
           {2'147'483'647, {Verdict::Kind::Notice, "Low disk space: 1.9 GB left"}},
           {209'715'200, {Verdict::Kind::Notice, "Low disk space: 200 MB left"}},
           {209'715'199,
            {Verdict::Kind::Stop,
             "The recording stopped because the disk is almost full (199 MB left). What was recorded is saved and "
             "being transcribed."}},
       })
    EXPECT_EQ(while_recording(c.free), c.verdict) << c.free;
  EXPECT_EQ(always_on_message(524'288'000),
            "The disk is almost full (500 MB free). Conversations are not saved until 1 GB is free.");
}

TEST(Disk, HumanTruncatesTenths) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{{0, "0 MB"},
                                         {1'073'741'823, "1023 MB"},
                                         {1'073'741'824, "1 GB"},
                                         {1'610'612'736, "1.5 GB"},
                                         {1'932'735'283, "1.7 GB"},
                                         {UINT64_MAX, "17179869183.9 GB"}})
    EXPECT_EQ(human(c.bytes), c.text) << c.bytes;
}

// A meeting's processing waits for the bytes it asks for and, where the disk
// counts files, for room to make its files; the bytes are told first.
TEST(Disk, RoomToProcessCountsBytesThenFiles) {
  using qarn_core::RoomShort;
  constexpr std::uint64_t kAsked = 24 * kMiB;
  struct Case {
    const char* name;
    std::optional<Room> room;
    RoomShort short_of;
  };
  for (const auto& c : std::vector<Case>{
           {"unreadable", std::nullopt, RoomShort::Nothing},
           {"exactly the bytes, files uncounted", Room{kAsked, std::nullopt}, RoomShort::Nothing},
           {"a byte short", Room{kAsked - 1, 1'000}, RoomShort::Space},
           {"bytes and files short", Room{kAsked - 1, 0}, RoomShort::Space},
           {"1.1 GB free and no files", Room{1'181'116'006, 0}, RoomShort::Files},
           {"a file short", Room{kAsked, kFilesToProcess - 1}, RoomShort::Files},
           {"just the files", Room{kAsked, kFilesToProcess}, RoomShort::Nothing},
       })
    EXPECT_EQ(room_to_process(c.room, kAsked), c.short_of) << c.name;
}

// A volume's reading gives its free bytes without overflow, and free files
// only where it counts files at all.
TEST(Disk, RoomOfAVolumeReadsFilesOnlyWhereTheyAreCounted) {
  struct Case {
    const char* name;
    std::uint64_t available_blocks, block_size, files, available_files;
    Room room;
  };
  for (const auto& c : std::vector<Case>{
           {"ext4", 3, 4096, 1'000, 20, Room{12'288, 20}},
           {"ext4 out of files", 3, 4096, 1'000, 0, Room{12'288, 0}},
           {"btrfs counts no files", 3, 4096, 0, 0, Room{12'288, std::nullopt}},
           {"full", 0, 4096, 1'000, 20, Room{0, 20}},
           {"bytes past 64 bits", UINT64_MAX / 2, 4096, 1, 1, Room{UINT64_MAX, 1}},
       }) {
    struct statvfs stats {};
    stats.f_bavail = c.available_blocks;
    stats.f_frsize = c.block_size;
    stats.f_files = c.files;
    stats.f_favail = c.available_files;
    const Room room = room_of(stats);
    EXPECT_EQ(room.bytes, c.room.bytes) << c.name;
    EXPECT_EQ(room.files, c.room.files) << c.name;
  }
}

// A figure of room needed is rounded up to what `human` shows of it, so that
// the room it names is room enough.
TEST(Disk, RoomNeededRoundsUpToTheFigureShown) {
  struct Case {
    std::uint64_t bytes;
    const char* shown;
  };
  for (const auto& c : std::vector<Case>{{24 * kMiB, "24 MB"},
                                         {24 * kMiB + 1, "25 MB"},
                                         {kGiB - 1, "1 GB"},
                                         {kGiB, "1 GB"},
                                         {kGiB + 1, "1.1 GB"},
                                         {kGiB + kGiB / 10 + 1, "1.2 GB"},
                                         {UINT64_MAX, "17179869183.9 GB"}}) {
    EXPECT_EQ(human(rounded_up(c.bytes)), c.shown) << c.bytes;
    EXPECT_GE(rounded_up(c.bytes), c.bytes) << c.bytes;
  }
}

TEST(Disk, ProbeReadsTheNearestExistingFolderAbove) {
  auto tmp = std::filesystem::temp_directory_path();
  auto here = probe(tmp);
  ASSERT_TRUE(here.has_value()) << here.error();
  auto below = probe(tmp / "not-yet" / "made" / "meetings");
  ASSERT_TRUE(below.has_value()) << below.error();
  EXPECT_GT(*below, 0u);
  auto nothing = probe("relative-that-does-not-exist/x");
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error(), "no existing folder above relative-that-does-not-exist/x");
  auto room = free_room(tmp / "not-yet");
  ASSERT_TRUE(room.has_value());
  EXPECT_GT(room->bytes, 0u);
}

}  // namespace
}  // namespace corvane::disk
