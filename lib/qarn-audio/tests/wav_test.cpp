#include "qarn_audio/wav.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include <fmt/format.h>

#include "audio_test_support.hpp"

namespace qarn_audio::wav {
namespace {

using testing::read_bytes;
using testing::TempDir;
using testing::u32_at;
using testing::write_bytes;

TrackWav make(const std::filesystem::path& p) {
  auto wav = TrackWav::create(p);
  EXPECT_TRUE(wav.has_value()) << wav.error().message();
  return std::move(*wav);
}

TEST(TrackWav, ConvertsSamplesWithClampAndHalfAwayFromZero) {
  struct Case {
    float in;
    std::int16_t out;
  };
  const Case cases[] = {{1.5f, 32767},  {-2.0f, -32767}, {std::nanf(""), 0}, {0.5f, 16384},
                        {-0.5f, -16384}, {0.0f, 0},       {-1.0f, -32767}};
  for (const auto& c : cases) EXPECT_EQ(track_sample(c.in), c.out) << c.in;
}

TEST(TrackWav, NewFileIsAnEmptyTrackHeader) {
  TempDir dir;
  auto wav = make(dir / "mic.wav");
  auto b = read_bytes(dir / "mic.wav");
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(u32_at(b, 4), 36u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32_at(b, 24), 16000u);
  EXPECT_EQ(u32_at(b, 28), 32000u);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(u32_at(b, 40), 0u);
}

TEST(TrackWav, HeaderFollowsEveryFiveSecondsAndSamplesEveryQuarterSecond) {
  TempDir dir;
  auto path = dir / "t.wav";
  auto wav = make(path);
  std::vector<float> block(79'999, 0.25f);
  ASSERT_TRUE(wav.write(block));
  auto b = read_bytes(path);
  EXPECT_EQ(u32_at(b, 4), 36u) << "header not yet due";
  EXPECT_EQ(u32_at(b, 40), 0u);
  // The flush step has put most of the samples in the file already.
  EXPECT_GE(b.size(), 44u + 2 * (79'999u - 4'000u - 8'192u));

  float one = 0.25f;
  ASSERT_TRUE(wav.write({&one, 1}));
  b = read_bytes(path);
  EXPECT_EQ(u32_at(b, 4), 160'036u);
  EXPECT_EQ(u32_at(b, 40), 160'000u);
  EXPECT_EQ(b.size(), 44u + 160'000u);

  // After a header rewrite, 3,999 samples may stay buffered; 4,000 reach the file.
  ASSERT_TRUE(wav.write_zeros(3'999));
  EXPECT_EQ(read_bytes(path).size(), 44u + 160'000u);
  ASSERT_TRUE(wav.write_zeros(1));
  EXPECT_EQ(read_bytes(path).size(), 44u + 2 * 84'000u);
}

TEST(TrackWav, FinalizeWritesSizesAndReturnsCount) {
  TempDir dir;
  auto path = dir / "t.wav";
  auto wav = make(path);
  std::vector<float> ten(10, -0.5f);
  ASSERT_TRUE(wav.write(ten));
  auto n = std::move(wav).finalize();
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 10u);
  auto b = read_bytes(path);
  ASSERT_EQ(b.size(), 64u);
  EXPECT_EQ(u32_at(b, 4), 56u);
  EXPECT_EQ(u32_at(b, 40), 20u);
  EXPECT_EQ(testing::track_samples(path).front(), -16384);
}

TEST(TrackWav, TruncateCutsOnlyWhenShorter) {
  TempDir dir;
  auto path = dir / "t.wav";
  auto wav = make(path);
  ASSERT_TRUE(wav.write_zeros(100));
  ASSERT_TRUE(wav.truncate_to(100));
  ASSERT_TRUE(wav.truncate_to(500));
  EXPECT_EQ(wav.samples_written(), 100u);

  ASSERT_TRUE(wav.truncate_to(40));
  auto b = read_bytes(path);
  EXPECT_EQ(b.size(), 44u + 80u);
  EXPECT_EQ(u32_at(b, 40), 80u);
  // Writing goes on at the new end.
  std::vector<float> more(5, 1.0f);
  ASSERT_TRUE(wav.write(more));
  ASSERT_EQ(std::move(wav).finalize().value(), 45u);
  auto s = testing::track_samples(path);
  ASSERT_EQ(s.size(), 45u);
  EXPECT_EQ(s[39], 0);
  EXPECT_EQ(s[40], 32767);
}

TEST(TrackWav, CreateInMissingFolderIsAnIoError) {
  TempDir dir;
  auto wav = TrackWav::create(dir / "nope" / "t.wav");
  ASSERT_FALSE(wav.has_value());
  EXPECT_EQ(wav.error().kind(), Error::Kind::Io);
}

std::vector<std::uint8_t> valid_header(std::uint32_t riff, std::uint32_t data) {
  TempDir dir;
  auto wav = make(dir / "h.wav");
  auto b = read_bytes(dir / "h.wav");
  b[4] = riff & 0xff, b[5] = (riff >> 8) & 0xff, b[6] = (riff >> 16) & 0xff, b[7] = riff >> 24;
  b[40] = data & 0xff, b[41] = (data >> 8) & 0xff, b[42] = (data >> 16) & 0xff, b[43] = data >> 24;
  return b;
}

TEST(Repair, RewritesSizesFromTheFileLength) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::uint64_t frames;
    std::uint64_t length;
    std::uint32_t riff;
    std::uint32_t data;
  };
  auto header_then = [](std::size_t total) {
    auto b = valid_header(36, 0);
    b.resize(total, 0x11);
    return b;
  };
  std::vector<std::uint8_t> random(100);
  std::mt19937 rng(7);
  for (auto& x : random) x = static_cast<std::uint8_t>(rng() % 200 + 1);  // never "RIFF" at 0
  random[0] = 'X';

  // fmt chunk placed after the data chunk: the walk meets data first.
  auto data_first = valid_header(36, 0);
  std::swap_ranges(data_first.begin() + 12, data_first.begin() + 20, data_first.begin() + 36);
  data_first[16] = 16, data_first[17] = data_first[18] = data_first[19] = 0;
  data_first.resize(60, 0);
  auto zero_align = valid_header(36, 0);
  zero_align[32] = zero_align[33] = 0;
  zero_align.resize(60, 0);

  std::vector<Case> cases = {
      {"seven bytes", {1, 2, 3, 4, 5, 6, 7}, 0, 44, 36, 0},
      {"odd tail is cut", header_then(1'001), 478, 1'000, 992, 956},
      {"random bytes keep their samples", random, 28, 100, 92, 56},
      {"data before fmt", data_first, 8, 60, 52, 16},
      {"block align zero", zero_align, 8, 60, 52, 16},
      {"stale sizes brought up to date", header_then(64), 10, 64, 56, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto path = dir / "t.wav";
    write_bytes(path, c.bytes);
    auto frames = repair(path);
    ASSERT_TRUE(frames.has_value()) << frames.error().message();
    EXPECT_EQ(*frames, c.frames);
    auto b = read_bytes(path);
    EXPECT_EQ(b.size(), c.length);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(u32_at(b, 4), c.riff);
    EXPECT_EQ(u32_at(b, 40), c.data);
    // Repair is idempotent.
    EXPECT_EQ(repair(path).value(), c.frames);
    EXPECT_EQ(read_bytes(path), b);
  }
}

TEST(Repair, MissingFileIsAnIoError) {
  TempDir dir;
  auto r = repair(dir / "none.wav");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), Error::Kind::Io);
}

std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

// A writer killed with SIGKILL mid-recording leaves a file that repair makes
// readable, losing no more than the samples the flush step may still hold.
TEST(Repair, TrackOfAKilledWriterBecomesReadable) {
  TempDir dir;
  auto path = dir / "mic.wav";
  int progress[2];
  ASSERT_EQ(::pipe(progress), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(progress[0]);
    auto wav = TrackWav::create(path);
    if (!wav) ::_exit(2);
    std::vector<float> block(1'000);
    for (std::uint64_t written = 0;;) {
      for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<float>(0.5 * std::sin((written + i) * 0.05));
      }
      if (!wav->write(block)) ::_exit(3);
      written += block.size();
      if (::write(progress[1], &written, sizeof written) != sizeof written) ::_exit(4);
    }
  }
  ::close(progress[1]);
  std::uint64_t reported = 0;
  while (reported < 250'500) {
    ASSERT_EQ(::read(progress[0], &reported, sizeof reported), static_cast<ssize_t>(sizeof reported));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(progress[0]);
  ASSERT_TRUE(WIFSIGNALED(status));

  auto frames = repair(path);
  ASSERT_TRUE(frames.has_value()) << frames.error().message();
  EXPECT_GE(*frames + (kFlushEverySamples - 1), reported);

  auto probe = run(fmt::format(
      "ffprobe -v error -show_entries stream=sample_rate,channels,duration_ts -of default=nw=1 '{}'",
      path.string()));
  EXPECT_NE(probe.find("sample_rate=16000"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;
  EXPECT_NE(probe.find(fmt::format("duration_ts={}", *frames)), std::string::npos) << probe;
}

}  // namespace
}  // namespace qarn_audio::wav
