#include "qarn_audio/flac.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "audio_fixtures.hpp"
#include "flac_fixtures.hpp"

namespace qarn_audio::flac {
namespace {

using qarn_audio::testing::quoted;
using qarn_audio::testing::read_bytes;
using qarn_audio::testing::TempDir;
using qarn_audio::testing::write_wav16;
using namespace qarn_audio::testing::flac_files;

TEST(FlacWriter, EmptyStreamIsTheHeaderAndASeekTableOfPlaceholders) {
  TempDir dir;
  write_flac(dir / "empty.flac", {}, 1);
  auto b = read_bytes(dir / "empty.flac");
  EXPECT_TRUE(frames_of(b).empty());
  EXPECT_TRUE(seek_points(b).empty());
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "fLaC");
  EXPECT_EQ(b[4], 0x00);  // STREAMINFO; the seek table follows
  EXPECT_EQ(b[7], 34);
  EXPECT_EQ((b[8] << 8 | b[9]), 4096);
  EXPECT_EQ((b[10] << 8 | b[11]), 4096);
  EXPECT_EQ(total_samples(b), 0u);
  // Minimum and maximum frame size are 0, "not known", with no frame.
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 12, b.begin() + 18), std::vector<std::uint8_t>(6, 0));
  EXPECT_TRUE(flac_test_passes(dir / "empty.flac"));
}

TEST(FlacWriter, RoundTripsExactlyWithStreamInfoASeekTableAndFixedBlocks) {
  struct Case {
    std::size_t samples;
    std::size_t frames;
  };
  const Case cases[] = {{1, 1}, {4096, 1}, {4097, 2}, {10'000, 3}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    auto signal = test_signal(c.samples);
    write_flac(dir / "t.flac", signal, 1000);
    EXPECT_TRUE(flac_test_passes(dir / "t.flac"));  // also checks the MD5
    EXPECT_EQ(decoded(dir / "t.flac"), signal);
    EXPECT_EQ(frame_count(dir / "t.flac"), c.frames);
    auto b = read_bytes(dir / "t.flac");
    EXPECT_EQ(b[4], 0x00);
    EXPECT_EQ((b[8] << 8 | b[9]), 4096);
    EXPECT_EQ((b[10] << 8 | b[11]), 4096);
    EXPECT_EQ(total_samples(b), c.samples);
    const auto frames = frames_of(b);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0] << 8 | (frames[1] & 0xFE), 0xFFF8);  // the first frame follows the metadata at once
    EXPECT_EQ(seek_points(b), (std::vector<SeekPoint>{{0, 0, static_cast<std::uint32_t>(std::min<std::size_t>(c.samples, 4096))}}));
  }
}

// A point every 39 frames (9.98 s at 16 kHz), each on a frame's start; past
// the table's room every other point goes, as often as it takes.
TEST(FlacWriter, SeekPointsLandOnFramesAndThinOutPastTheTablesRoom) {
  struct Case {
    const char* what;
    std::size_t seconds;
    std::uint64_t every_frames;
  };
  const Case cases[] = {{"a minute", 60, 39}, {"longer than 1,024 points hold", 180 * 60, 78}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each second the same, quiet enough that three hours stay small.
    auto second = test_signal(16000);
    for (auto& s : second) s /= 4096;
    auto writer = FlacWriter::create(dir / "long.flac", 16000);
    ASSERT_TRUE(writer.has_value());
    for (std::size_t i = 0; i < c.seconds; ++i) ASSERT_TRUE(writer->push(second));
    ASSERT_TRUE(std::move(*writer).finish().has_value());
    const std::size_t samples = c.seconds * 16000;
    auto b = read_bytes(dir / "long.flac");
    const auto frames = frames_of(b);
    const auto points = seek_points(b);
    ASSERT_EQ(points.size(), (samples / 4096 + c.every_frames) / c.every_frames);
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i].sample, i * c.every_frames * 4096);
      ASSERT_LT(points[i].offset + 1, frames.size());
      EXPECT_EQ(frames[points[i].offset] << 8 | (frames[points[i].offset + 1] & 0xFE), 0xFFF8) << i;
    }
    EXPECT_TRUE(flac_test_passes(dir / "long.flac"));
  }
}

TEST(FlacWriter, BytesDoNotDependOnHowSamplesArePushed) {
  TempDir dir;
  auto signal = test_signal(10'000);
  write_flac(dir / "one-call.flac", signal, signal.size());
  write_flac(dir / "one-by-one.flac", signal, 1);
  write_flac(dir / "uneven.flac", signal, 4095);
  auto expected = read_bytes(dir / "one-call.flac");
  EXPECT_EQ(read_bytes(dir / "one-by-one.flac"), expected);
  EXPECT_EQ(read_bytes(dir / "uneven.flac"), expected);
}

TEST(FlacWriter, RefusesWhatFlacCannotCarry) {
  TempDir dir;
  auto bad_rate = FlacWriter::create(dir / "rate.flac", 2'000'000);
  ASSERT_FALSE(bad_rate.has_value());
  EXPECT_EQ(bad_rate.error().kind(), Error::Kind::FlacEncode);
  EXPECT_FALSE(std::filesystem::exists(dir / "rate.flac"));

  auto writer = FlacWriter::create(dir / "wide.flac", 16000);
  ASSERT_TRUE(writer.has_value());
  auto wide = writer->push(std::vector<std::int32_t>{0, 40000});
  ASSERT_FALSE(wide.has_value());
  EXPECT_EQ(wide.error().kind(), Error::Kind::FlacEncode);

  auto unwritable = FlacWriter::create(dir / "no-such-folder" / "x.flac", 16000);
  ASSERT_FALSE(unwritable.has_value());
  EXPECT_EQ(unwritable.error().kind(), Error::Kind::Io);
}

// A write that fails for want of room says so, whether it comes when the
// buffer is flushed at the end (one second fits it) or while frames are
// encoded (ten seconds of noise do not), where libFLAC only knows that its
// write callback failed.
TEST(FlacWriter, AFullDiskIsNoRoomWhereverTheWriteFails) {
  struct Case {
    const char* name;
    std::size_t seconds;
  };
  for (const auto& c : {Case{"in finish", 1}, Case{"while encoding", 10}}) {
    SCOPED_TRACE(c.name);
    auto writer = FlacWriter::create("/dev/full", 16000);
    ASSERT_TRUE(writer.has_value()) << writer.error().message();
    const auto noise = test_signal(16000 * c.seconds);
    std::optional<Error> failed;
    for (std::size_t at = 0; at < noise.size() && !failed; at += 4096) {
      auto pushed = writer->push(std::span(noise).subspan(at, std::min<std::size_t>(4096, noise.size() - at)));
      if (!pushed) failed = pushed.error();
    }
    EXPECT_EQ(failed.has_value(), c.seconds == 10) << "the failing write comes " << c.name;
    if (!failed) {
      auto done = std::move(*writer).finish();
      ASSERT_FALSE(done.has_value());
      failed = done.error();
    }
    EXPECT_TRUE(failed->no_room()) << failed->message();
  }
}

TEST(EncodeWav, ConvertsSixteenBitMonoWav) {
  TempDir dir;
  auto signal = test_signal(9'000);
  write_wav16(dir / "mic.wav", 16000, std::vector<std::int16_t>(signal.begin(), signal.end()));
  auto done = encode_wav(dir / "mic.wav", dir / "mic.flac");
  ASSERT_TRUE(done.has_value()) << done.error().message();
  EXPECT_TRUE(flac_test_passes(dir / "mic.flac"));
  EXPECT_EQ(decoded(dir / "mic.flac"), signal);
}

// flac adds metadata blocks of its own; the frames after them are the same bytes.
TEST(EncodeWav, WritesTheFramesOfFlacDashFive) {
  TempDir dir;
  auto signal = test_signal(20'000);
  write_wav16(dir / "mic.wav", 16000, std::vector<std::int16_t>(signal.begin(), signal.end()));
  ASSERT_TRUE(encode_wav(dir / "mic.wav", dir / "ours.flac").has_value());
  qarn_audio::testing::run_tool("flac -5 -s -o " + quoted(dir / "theirs.flac") + " " + quoted(dir / "mic.wav"));
  EXPECT_EQ(frames_of(read_bytes(dir / "ours.flac")), frames_of(read_bytes(dir / "theirs.flac")));
}

TEST(EncodeWav, RefusesOtherFormatsAndLeavesNoFile) {
  struct Case {
    const char* name;
    std::string sox_args;
    std::string message;
  };
  const Case cases[] = {
      {"stereo", "-c 2 -b 16 -e signed", "expected 16-bit mono PCM WAV, got 2 ch 16-bit Int"},
      {"8-bit", "-c 1 -b 8 -e unsigned", "expected 16-bit mono PCM WAV, got 1 ch 8-bit Int"},
      {"float", "-c 1 -b 32 -e floating-point", "expected 16-bit mono PCM WAV, got 1 ch 32-bit Float"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qarn_audio::testing::run_tool("sox -n -r 16000 " + c.sox_args + " " + quoted(dir / "in.wav") + " synth 0.1 sine 440");
    auto result = encode_wav(dir / "in.wav", dir / "out.flac");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), Error::unsupported(c.message));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.flac"));
  }
}

TEST(EncodeWav, ShortOrBrokenWavIsAWavError) {
  TempDir dir;
  write_wav16(dir / "mic.wav", 16000, std::vector<std::int16_t>(100, 5));
  auto bytes = read_bytes(dir / "mic.wav");
  bytes.resize(bytes.size() - 50);  // the data chunk now promises more than the file holds
  qarn_audio::testing::write_bytes(dir / "cut.wav", bytes);
  auto cut = encode_wav(dir / "cut.wav", dir / "cut.flac");
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().kind(), Error::Kind::Wav);
  EXPECT_TRUE(std::filesystem::exists(dir / "cut.flac"));  // the partly written file stays

  qarn_audio::testing::write_bytes(dir / "junk.wav", std::vector<std::uint8_t>(64, 'x'));
  auto junk = encode_wav(dir / "junk.wav", dir / "junk.flac");
  ASSERT_FALSE(junk.has_value());
  EXPECT_EQ(junk.error(), Error::wav("no RIFF tag found"));
}

}  // namespace
}  // namespace qarn_audio::flac
