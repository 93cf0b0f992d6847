#include "qarn_audio/flac_seek_table.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include "audio_fixtures.hpp"
#include "flac_fixtures.hpp"
#include "thread_bytes_read.hpp"

namespace qarn_audio::flac {
namespace {

using qarn_audio::testing::quoted;
using qarn_audio::testing::read_bytes;
using qarn_audio::testing::TempDir;
using qarn_audio::testing::write_bytes;
using namespace qarn_audio::testing::flac_files;

// A recording as the writer wrote it before it gave its files seek tables:
// the marker, STREAMINFO as the last block, the frames.
std::vector<std::uint8_t> as_the_old_writer_wrote(const std::vector<std::uint8_t>& b) {
  std::vector<std::uint8_t> old(b.begin(), b.begin() + kHeaderBytes);
  old[4] |= 0x80;
  const auto frames = frames_of(b);
  old.insert(old.end(), frames.begin(), frames.end());
  return old;
}

// "mix.flac" in `dir`: `signal` as the old writer wrote it; its bytes.
std::vector<std::uint8_t> old_mix_of(const TempDir& dir, const std::vector<std::int32_t>& signal) {
  write_flac(dir / "written.flac", signal, 4096);
  auto old = as_the_old_writer_wrote(read_bytes(dir / "written.flac"));
  write_bytes(dir / "mix.flac", old);
  return old;
}

// `seconds` of a quiet signal, each second the same, so that hours stay small.
void write_quiet(const std::filesystem::path& p, std::size_t seconds) {
  auto second = test_signal(16000);
  for (auto& s : second) s /= 4096;
  auto writer = FlacWriter::create(p, 16000);
  ASSERT_TRUE(writer.has_value());
  for (std::size_t i = 0; i < seconds; ++i) ASSERT_TRUE(writer->push(second));
  ASSERT_TRUE(std::move(*writer).finish().has_value());
}

// The points of a whole recording's table whose frames a copy cut short
// at `playable_ms` (of 16 kHz) still holds.
std::vector<SeekPoint> points_held(const std::vector<std::uint8_t>& whole, std::uint64_t playable_ms) {
  auto points = seek_points(whole);
  std::erase_if(points, [&](const SeekPoint& p) { return p.sample >= playable_ms * 16; });
  return points;
}

bool part_left(const TempDir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().string().ends_with(".part")) return true;
  }
  return false;
}

// The points are the writer's own for the same frames, three hours' thinned
// as the writer thins them; STREAMINFO (its MD5 of the audio) and every
// frame stay byte for byte, and a second pass finds the table there.
TEST(AddSeekTable, GivesAnOldRecordingTheWritersTableAndLeavesItsAudioAsItWas) {
  struct Case {
    const char* what;
    std::size_t seconds;
  };
  const Case cases[] = {{"a minute", 60}, {"three hours", 3 * 3600}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_quiet(dir / "written.flac", c.seconds);
    const auto written = read_bytes(dir / "written.flac");
    const auto old = as_the_old_writer_wrote(written);
    write_bytes(dir / "mix.flac", old);

    EXPECT_EQ(has_seek_table(dir / "mix.flac"), false);
    auto added = add_seek_table(dir / "mix.flac");
    ASSERT_TRUE(added.has_value()) << added.error().message();
    EXPECT_EQ(*added, SeekTable::Added);
    EXPECT_EQ(has_seek_table(dir / "mix.flac"), true);
    const auto now = read_bytes(dir / "mix.flac");
    EXPECT_EQ(std::vector(now.begin() + 8, now.begin() + kHeaderBytes), std::vector(old.begin() + 8, old.begin() + kHeaderBytes));
    EXPECT_EQ(now[4], 0x00) << "STREAMINFO first, no longer the last block";
    EXPECT_EQ(seek_points(now), seek_points(written));
    EXPECT_EQ(frames_of(now), frames_of(old));
    EXPECT_TRUE(flac_test_passes(dir / "mix.flac"));

    auto again = add_seek_table(dir / "mix.flac");
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(*again, SeekTable::AlreadyThere);
    EXPECT_EQ(read_bytes(dir / "mix.flac"), now);
    EXPECT_FALSE(part_left(dir));
  }
}

// Another encoder's blocks (flac's VORBIS_COMMENT and PADDING) stay as
// they were, the table after them; each point lands on a frame.
TEST(AddSeekTable, KeepsTheFilesOtherBlocksAndPointsAtItsFrames) {
  TempDir dir;
  const auto signal = test_signal(16000 * 30);
  qarn_audio::testing::write_wav16(dir / "in.wav", 16000, std::vector<std::int16_t>(signal.begin(), signal.end()));
  qarn_audio::testing::run_tool("flac -s --no-seektable -o " + quoted(dir / "mix.flac") + " " + quoted(dir / "in.wav"));
  const auto old = read_bytes(dir / "mix.flac");
  const std::size_t metadata = old.size() - frames_of(old).size();

  ASSERT_TRUE(add_seek_table(dir / "mix.flac").has_value());
  const auto now = read_bytes(dir / "mix.flac");
  auto blocks = std::vector(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(metadata));
  for (std::size_t at = 4;;) {
    const std::size_t next = at + 4 + big_endian(blocks, at + 1, 3);
    if (next == metadata) {
      blocks[at] &= 0x7F;
      break;
    }
    at = next;
  }
  EXPECT_EQ(std::vector(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(metadata)), blocks);
  const auto points = seek_points(now, metadata);
  EXPECT_EQ(points.size(), 4u) << "a point every 10 s";
  const auto frames = frames_of(now);
  EXPECT_EQ(frames, frames_of(old));
  for (const auto& p : points) {
    ASSERT_LT(p.offset + 1, frames.size());
    EXPECT_EQ(frames[p.offset] << 8 | (frames[p.offset + 1] & 0xFE), 0xFFF8) << p.sample;
  }
  EXPECT_EQ(decoded(dir / "mix.flac"), signal);
}

// What cannot be read whole is not rewritten: the file stays as it was.
TEST(AddSeekTable, RefusesWhatIsNotAWholeStreamAndLeavesIt) {
  TempDir dir;
  write_quiet(dir / "written.flac", 60);
  const auto old = as_the_old_writer_wrote(read_bytes(dir / "written.flac"));
  auto cut = old;
  cut.resize(old.size() - 100);
  auto damaged = old;
  damaged[old.size() / 2] ^= 0x10;
  auto unfinished = old;  // as a writer leaves it before it finished: no totals
  std::fill(unfinished.begin() + 21, unfinished.begin() + 26, 0);
  unfinished[21] = old[21] & 0xF0;
  const std::string text = "not a recording";
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    Error::Kind kind;
  };
  const Case cases[] = {
      {"not FLAC", {text.begin(), text.end()}, Error::Kind::Unsupported},
      {"cut short", cut, Error::Kind::Decode},
      {"a damaged frame", damaged, Error::Kind::Decode},
      {"totals unknown", unfinished, Error::Kind::Decode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(dir / "mix.flac", c.bytes);
    Refused found;
    auto refused = add_seek_table(dir / "mix.flac", &found);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), c.kind) << refused.error().message();
    EXPECT_EQ(read_bytes(dir / "mix.flac"), c.bytes);
    EXPECT_FALSE(part_left(dir));
    if (c.bytes == cut) {
      // It plays as far as its last whole frame, not the minute its header says.
      ASSERT_TRUE(found.playable_ms.has_value());
      EXPECT_LT(*found.playable_ms, 60'000u);
      EXPECT_GT(*found.playable_ms, 59'000u);
      EXPECT_EQ(found.points, points_held(read_bytes(dir / "written.flac"), *found.playable_ms))
          << "the points a table of its frames would hold";
    } else {
      EXPECT_TRUE(found.points.empty());
    }
  }
}

// A recording cut short is played from the start a whole one would have:
// STREAMINFO as it was but for the length its frames play, then the table
// the writer would have given those frames; its own bytes follow it from
// just after STREAMINFO. A file whose header claims no more than its frames
// play, or that has no points, keeps its own start.
TEST(StartAsPlayed, GivesARecordingCutShortTheTableAndLengthOfItsFrames) {
  TempDir dir;
  write_quiet(dir / "written.flac", 60);
  const auto written = read_bytes(dir / "written.flac");
  const auto old = as_the_old_writer_wrote(written);
  auto cut = old;
  cut.resize(old.size() - 100);
  write_bytes(dir / "mix.flac", cut);
  Refused found;
  ASSERT_FALSE(add_seek_table(dir / "mix.flac", &found).has_value());
  ASSERT_TRUE(found.playable_ms.has_value());
  const int fd = ::open((dir / "mix.flac").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  const auto start = start_as_played(fd, *found.playable_ms, found.points);
  ASSERT_TRUE(start.has_value()) << start.error().message();
  ASSERT_TRUE(start->has_value());
  std::vector<std::uint8_t> played = **start;
  played.insert(played.end(), cut.begin() + kHeaderBytes, cut.end());
  EXPECT_EQ(total_samples(played), *found.playable_ms * 16) << "the length its frames play";
  EXPECT_EQ(total_samples(old), 60u * 16000) << "as its header said";
  EXPECT_EQ(played[4], 0x00) << "STREAMINFO no longer the last block";
  // Every other field of STREAMINFO (its MD5 too) as it was.
  const auto without_length = [](std::vector<std::uint8_t> head) {
    head.resize(kHeaderBytes);
    head[4] &= 0x7F;
    head[21] &= 0xF0;
    std::fill(head.begin() + 22, head.begin() + 26, 0);
    return head;
  };
  EXPECT_EQ(without_length(played), without_length(old));
  EXPECT_EQ(seek_points(played), points_held(written, *found.playable_ms));
  EXPECT_EQ(frames_of(played), frames_of(cut));

  const struct {
    const char* what;
    std::uint64_t playable_ms;
    std::vector<SeekPoint> points;
  } kept[] = {
      {"the header's own length", 60'000, found.points},
      {"no points", *found.playable_ms, {}},
  };
  for (const auto& c : kept) {
    SCOPED_TRACE(c.what);
    const auto same = start_as_played(fd, c.playable_ms, c.points);
    ASSERT_TRUE(same.has_value()) << same.error().message();
    EXPECT_FALSE(same->has_value());
  }
  ::close(fd);
}

// The pass is killed halfway through writing (the file-size limit's signal,
// as a crash or a power cut stops it): the recording is whole, and the next
// pass writes over what was left and gives it its table.
TEST(AddSeekTable, APassCutOffMidwayLeavesTheRecordingWhole) {
  TempDir dir;
  const auto signal = test_signal(16000 * 60);
  const auto old = old_mix_of(dir, signal);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit no_core{0, 0};
    const rlimit half{old.size() / 2, old.size() / 2};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::setrlimit(RLIMIT_FSIZE, &half);
    (void)add_seek_table(dir / "mix.flac");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the pass was cut off midway";
  EXPECT_EQ(read_bytes(dir / "mix.flac"), old);
  EXPECT_TRUE(part_left(dir));

  auto added = add_seek_table(dir / "mix.flac");
  ASSERT_TRUE(added.has_value()) << added.error().message();
  EXPECT_EQ(frames_of(read_bytes(dir / "mix.flac")), frames_of(old));
  EXPECT_EQ(decoded(dir / "mix.flac"), signal);
  EXPECT_FALSE(part_left(dir));
}

// Whatever is at the part's name is never written through nor renamed over
// the recording: a part an earlier pass left is written afresh; a link (to
// a file elsewhere, or to nothing) or a folder is left as it is and the
// recording refused.
TEST(AddSeekTable, NeverFollowsOrTakesWhatIsAtThePartsName) {
  TempDir dir;
  write_quiet(dir / "written.flac", 30);
  const auto old = as_the_old_writer_wrote(read_bytes(dir / "written.flac"));
  const auto part = dir / "mix.flac.seek-table.part";
  const std::vector<std::uint8_t> elsewhere_bytes = {'k', 'e', 'p', 't'};
  struct Case {
    const char* what;
    void (*plant)(const std::filesystem::path& part, const std::filesystem::path& elsewhere);
    bool given;
  };
  const Case cases[] = {
      {"a part an earlier pass left",
       [](const auto& at, const auto&) { write_bytes(at, std::vector<std::uint8_t>(5000, 1)); }, true},
      {"a link to a file elsewhere", [](const auto& at, const auto& to) { std::filesystem::create_symlink(to, at); },
       false},
      {"a link to nothing",
       [](const auto& at, const auto& to) { std::filesystem::create_symlink(to.string() + ".none", at); }, false},
      {"a folder", [](const auto& at, const auto&) { std::filesystem::create_directory(at); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(dir / "mix.flac", old);
    write_bytes(dir / "elsewhere", elsewhere_bytes);
    c.plant(part, dir / "elsewhere");
    const auto planted = std::filesystem::symlink_status(part).type();
    auto added = add_seek_table(dir / "mix.flac");
    EXPECT_EQ(read_bytes(dir / "elsewhere"), elsewhere_bytes);
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.none"));
    if (c.given) {
      ASSERT_TRUE(added.has_value()) << added.error().message();
      EXPECT_EQ(frames_of(read_bytes(dir / "mix.flac")), frames_of(old));
      EXPECT_TRUE(flac_test_passes(dir / "mix.flac"));
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(part)));
    } else {
      ASSERT_FALSE(added.has_value());
      EXPECT_EQ(read_bytes(dir / "mix.flac"), old);
      EXPECT_EQ(std::filesystem::symlink_status(part).type(), planted) << "left as it was";
      std::filesystem::remove(part);
    }
  }
}

std::filesystem::path g_put_in_place;

// What another program may put in place while a table is made: the
// recording encoded again and renamed over it, another file renamed over
// the part, the recording moved elsewhere and a link to it left.
void recording_renamed_over(const std::filesystem::path& recording) {
  std::filesystem::rename(g_put_in_place, recording);
}
void part_renamed_over(const std::filesystem::path& recording) {
  std::filesystem::rename(g_put_in_place, recording.string() + ".seek-table.part");
}
void moved_and_linked(const std::filesystem::path& recording) {
  std::filesystem::rename(recording, g_put_in_place);
  std::filesystem::create_symlink(g_put_in_place, recording);
}

// Only the part this pass wrote takes the place of the very file it copied.
TEST(AddSeekTable, WhatIsPutInPlaceBeforeTheTableIsPlacedIsKept) {
  TempDir dir;
  write_quiet(dir / "written.flac", 30);
  const auto old = as_the_old_writer_wrote(read_bytes(dir / "written.flac"));
  write_quiet(dir / "again.flac", 20);
  const auto again = read_bytes(dir / "again.flac");
  struct Case {
    const char* what;
    BeforePlacing put;
  };
  for (const auto& c : {Case{"the recording encoded again", recording_renamed_over},
                        Case{"another file at the part's name", part_renamed_over},
                        Case{"the recording moved and linked to", moved_and_linked}}) {
    SCOPED_TRACE(c.what);
    write_bytes(dir / "mix.flac", old);
    write_bytes(dir / "put.flac", again);
    g_put_in_place = dir / "put.flac";
    const auto before = replace_before_placing(c.put);
    auto added = add_seek_table(dir / "mix.flac");
    replace_before_placing(before);
    ASSERT_FALSE(added.has_value());
    if (c.put == moved_and_linked) {
      EXPECT_TRUE(std::filesystem::is_symlink(dir / "mix.flac")) << "the link is left as it is";
      EXPECT_EQ(read_bytes(dir / "put.flac"), old) << "and what it names";
      std::filesystem::remove(dir / "mix.flac");
    } else {
      EXPECT_EQ(read_bytes(dir / "mix.flac"), c.put == recording_renamed_over ? again : old);
    }
    EXPECT_FALSE(part_left(dir));
  }
}

std::size_t pages_cached(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const auto size = static_cast<std::size_t>(std::filesystem::file_size(file));
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in_core((size + page - 1) / page);
  ::mincore(map, size, in_core.data());
  ::munmap(map, size);
  return static_cast<std::size_t>(std::ranges::count_if(in_core, [](unsigned char c) { return c & 1; }));
}

// The pass runs beside a recording and the window: it reads the recording
// once, copying its frames as it scans them, and leaves neither file's
// pages in the cache.
TEST(AddSeekTable, ReadsTheRecordingOnceAndLeavesNothingCached) {
  TempDir dir;
  const auto signal = test_signal(16000 * 600);
  const auto old = old_mix_of(dir, signal);

  const std::uint64_t read_before = qarn_test::bytes_read_by_this_thread();
  ASSERT_TRUE(add_seek_table(dir / "mix.flac").has_value());
  const std::uint64_t read = qarn_test::bytes_read_by_this_thread() - read_before;
  EXPECT_GE(read, old.size());
  EXPECT_LT(read, old.size() + old.size() / 4) << "read once, not scanned then copied";
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_LT(pages_cached(dir / "mix.flac"), old.size() / page / 10) << "of " << old.size() / page << " pages";
}

}  // namespace
}  // namespace qarn_audio::flac
