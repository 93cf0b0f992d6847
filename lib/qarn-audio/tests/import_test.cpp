#include "qarn_audio/import.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio_fixtures.hpp"
#include "spoken_audio.hpp"

namespace qarn_audio::import {
namespace {

using qarn_audio::testing::make_tone;
using qarn_audio::testing::quoted;
using qarn_audio::testing::read_all;
using qarn_audio::testing::read_bytes;
using qarn_audio::testing::run_tool;
using qarn_audio::testing::TempDir;
using qarn_audio::testing::tool_output;
using qarn_audio::testing::track_samples;
using qarn_audio::testing::write_bytes;
using qarn_audio::testing::write_wav16;
using Bytes = std::vector<std::uint8_t>;

// --- MP4 boxes built by hand ---

void append_be(Bytes& b, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes box(const char* type, const Bytes& payload) {
  Bytes b;
  append_be(b, payload.size() + 8, 4);
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// "mvhd", "mdhd" and "tkhd" (version 0) carry their value at payload offset 12.
Bytes header_box(const char* type, std::uint32_t value) {
  Bytes p(12, 0);
  append_be(p, value, 4);
  p.resize(p.size() + 8, 0);
  return box(type, p);
}

struct Entry {
  std::uint64_t duration;
  std::int64_t media_time;
};

Bytes elst(const std::vector<Entry>& entries, int version = 0) {
  Bytes p{static_cast<std::uint8_t>(version), 0, 0, 0};
  append_be(p, entries.size(), 4);
  for (const auto& e : entries) {
    append_be(p, e.duration, version == 1 ? 8 : 4);
    append_be(p, static_cast<std::uint64_t>(e.media_time), version == 1 ? 8 : 4);
    append_be(p, 0x00010000, 4);
  }
  return box("elst", p);
}

Bytes trak(std::uint32_t id, const char* handler, const Bytes& edit_list, std::uint32_t media_timescale = 44100) {
  Bytes hdlr{0, 0, 0, 0, 0, 0, 0, 0};
  hdlr.insert(hdlr.end(), handler, handler + 4);
  hdlr.resize(hdlr.size() + 12, 0);
  return box("trak", concat({header_box("tkhd", id), box("edts", edit_list),
                             box("mdia", concat({header_box("mdhd", media_timescale), box("hdlr", hdlr)}))}));
}

Bytes mp4(const Bytes& traks, const char* first = "ftyp") {
  return concat({box(first, Bytes{'i', 's', 'o', 'm', 0, 0, 2, 0}),
                 box("moov", concat({header_box("mvhd", 1000), traks})), box("mdat", Bytes(16, 0))});
}

TEST(Mp4Edit, FindsTheOneEditOfTheSoundTrack) {
  const Mp4Edit plain{2112, 44100, 10000, 1000};
  struct Case {
    const char* name;
    Bytes file;
    std::optional<Mp4Edit> expected;
  };
  const Case cases[] = {
      {"one edit", mp4(trak(1, "soun", elst({{10000, 2112}}))), plain},
      {"version 1 entries", mp4(trak(1, "soun", elst({{10000, 2112}}, 1))), plain},
      {"empty edit first", mp4(trak(1, "soun", elst({{500, -1}, {10000, 2112}}))), plain},
      {"empty edit after", mp4(trak(1, "soun", elst({{10000, 2112}, {500, -1}}))), plain},
      {"two real edits", mp4(trak(1, "soun", elst({{5000, 0}, {5000, 2112}}))), std::nullopt},
      {"only empty edits", mp4(trak(1, "soun", elst({{500, -1}}))), std::nullopt},
      {"video track", mp4(trak(1, "vide", elst({{10000, 2112}}))), std::nullopt},
      {"other track id", mp4(trak(2, "soun", elst({{10000, 2112}}))), std::nullopt},
      {"sound track after a video track",
       mp4(concat({trak(2, "vide", elst({{1, 1}})), trak(1, "soun", elst({{10000, 2112}}))})), plain},
      {"no media timescale", mp4(trak(1, "soun", elst({{10000, 2112}}), 0)), std::nullopt},
      {"first box not ftyp", mp4(trak(1, "soun", elst({{10000, 2112}})), "free"), std::nullopt},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(dir / "f.mp4", c.file);
    EXPECT_EQ(mp4_edit(dir / "f.mp4", 1), c.expected);
  }
}

TEST(Mp4Edit, ReadsLargeSizeBoxesAndStopsAtBrokenOnes) {
  TempDir dir;
  Bytes moov_payload = concat({header_box("mvhd", 1000), trak(1, "soun", elst({{10000, 2112}}))});
  Bytes large;  // size 1: a 64-bit size follows the type
  append_be(large, 1, 4);
  large.insert(large.end(), {'m', 'o', 'o', 'v'});
  append_be(large, moov_payload.size() + 16, 8);
  large.insert(large.end(), moov_payload.begin(), moov_payload.end());
  Bytes ftyp = box("ftyp", Bytes{'i', 's', 'o', 'm'});
  write_bytes(dir / "large.mp4", concat({ftyp, large}));
  EXPECT_TRUE(mp4_edit(dir / "large.mp4", 1).has_value());

  Bytes cut = concat({ftyp, large});
  cut.resize(cut.size() - 4);  // moov now claims more than the file holds
  write_bytes(dir / "cut.mp4", cut);
  EXPECT_FALSE(mp4_edit(dir / "cut.mp4", 1).has_value());
}

// --- Real files made by ffmpeg and sox ---

// Offset of the first box of this type in a file (the type's position - 4).
std::size_t box_at(const Bytes& b, const char* type) {
  auto it = std::search(b.begin(), b.end(), type, type + 4);
  EXPECT_NE(it, b.end()) << type;
  return static_cast<std::size_t>(it - b.begin()) - 4;
}

void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

TEST(MonoReader, Mp4EditSkipsPrimingAndEndsAtTheSegment) {
  TempDir dir;
  make_tone(dir / "tone.m4a", 44100, 1, 11, "-c:a aac");
  Bytes file = read_bytes(dir / "tone.m4a");
  std::size_t elst_at = box_at(file, "elst");
  put_be32(file, elst_at + 16, 10000);  // segment duration, movie timescale 1000
  put_be32(file, elst_at + 20, 2112);   // media time, media timescale 44100
  write_bytes(dir / "edited.m4a", file);
  std::memcpy(&file[elst_at + 4], "free", 4);  // the same file without an edit list
  write_bytes(dir / "raw.m4a", file);

  auto edited = read_all(dir / "edited.m4a");
  auto raw = read_all(dir / "raw.m4a");
  ASSERT_EQ(edited.size(), 441'000u);
  ASSERT_GT(raw.size(), 2112u + edited.size());
  EXPECT_TRUE(std::equal(edited.begin(), edited.end(), raw.begin() + 2112));
  EXPECT_EQ(MonoReader::open(dir / "edited.m4a")->expected_frames(), 441'000u);

  // Without "ftyp" as the first box the edit list is not looked at.
  file = read_bytes(dir / "edited.m4a");
  std::memcpy(&file[4], "free", 4);
  write_bytes(dir / "no-ftyp.m4a", file);
  EXPECT_EQ(read_all(dir / "no-ftyp.m4a").size(), raw.size());
}

TEST(MonoReader, DecodesEverySupportedKind) {
  struct Case {
    const char* file;
    const char* codec;
    int channels;
  };
  const Case cases[] = {
      {"a.wav", "", 2},          {"a.mp3", "-c:a libmp3lame", 1}, {"a.m4a", "-c:a aac", 2},
      {"a.flac", "", 1},         {"a.ogg", "-c:a libvorbis", 2},  {"a.mkv", "-c:a libopus", 1},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    make_tone(dir / c.file, 48000, c.channels, 2, c.codec);
    auto samples = read_all(dir / c.file);
    EXPECT_NEAR(static_cast<double>(samples.size()), 96000.0, 2048.0);
    double peak = 0;
    for (float s : samples) peak = std::max(peak, std::abs(static_cast<double>(s)));
    EXPECT_GT(peak, 0.05);  // the tone's amplitude is 1/8
    auto sixteen = decode_to_16k_mono(dir / c.file);
    ASSERT_TRUE(sixteen.has_value()) << sixteen.error().message();
    EXPECT_EQ(sixteen->size(), (samples.size() + 2) / 3);
  }
}

TEST(MonoReader, NeverOpensFilesTheInputNames) {
  TempDir dir;
  make_tone(dir / "other.wav", 16000, 1, 1);
  std::string list = "ffconcat version 1.0\nfile 'other.wav'\n";
  write_bytes(dir / "list.txt", Bytes(list.begin(), list.end()));
  std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\nother.wav\n#EXT-X-ENDLIST\n";
  write_bytes(dir / "list.m3u8", Bytes(playlist.begin(), playlist.end()));
  for (const char* name : {"list.txt", "list.m3u8"}) {
    SCOPED_TRACE(name);
    auto reader = MonoReader::open(dir / name);
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error().kind(), Error::Kind::Decode);
  }
}

TEST(MonoReader, TakesTheSoundOfAVideo) {
  TempDir dir;
  run_tool("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=d=2:s=64x48 -f lavfi -i sine=d=2:r=44100 "
           "-c:v mpeg4 -c:a aac -shortest " + quoted(dir / "clip.mp4"));
  auto samples = decode_to_16k_mono(dir / "clip.mp4");
  ASSERT_TRUE(samples.has_value()) << samples.error().message();
  EXPECT_NEAR(static_cast<double>(samples->size()), 32000.0, 400.0);

  run_tool("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=d=1:s=64x48 -c:v mpeg4 " + quoted(dir / "silent.mp4"));
  auto none = MonoReader::open(dir / "silent.mp4");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), Error::unsupported(kNoAudioTrack));
}

TEST(MonoReader, FortyEightKilohertzStereoGivesAThirdOfTheFramesAtSixteen) {
  TempDir dir;
  for (std::size_t frames : {4u, 3u, 48'001u, 100'000u}) {
    SCOPED_TRACE(frames);
    run_tool("sox -n -r 48000 -c 2 -b 16 " + quoted(dir / "in.wav") + " synth " + std::to_string(frames) +
             "s sine 300 sine 500");
    auto written = decode_to_wav(dir / "in.wav", dir / "out.wav");
    ASSERT_TRUE(written.has_value()) << written.error().message();
    EXPECT_EQ(*written, (frames + 2) / 3);
    EXPECT_EQ(track_samples(dir / "out.wav").size(), *written);
  }
}

TEST(MonoReader, SixteenKilohertzWavPassesThroughSampleForSample) {
  TempDir dir;
  std::vector<std::int16_t> samples{0, 1, -1, 32767, -32768, 12345, -23456};
  write_wav16(dir / "in.wav", 16000, samples);
  ASSERT_EQ(decode_to_wav(dir / "in.wav", dir / "out.wav"), samples.size());
  EXPECT_EQ(track_samples(dir / "out.wav"), samples);
  auto probed = probe(dir / "in.wav");
  ASSERT_TRUE(probed.has_value());
  EXPECT_EQ(probed->first, samples.size());
  EXPECT_EQ(probed->second, 16000u);
}

// FFmpeg probes a PCM WAV's samples for a compressed stream carried over
// S/PDIF and, finding the bursts' sync words at their spacing, decodes the
// samples as that stream. A recording's own samples are never one: the
// program's WAVs are read sample for sample whatever they hold.
TEST(MonoReader, ReadsTheProgramsOwnWavSampleForSampleThoughItLooksLikeAnSpdifStream) {
  TempDir dir;
  // A quiet tone with an AC-3 burst's preamble (sync words, data type 1,
  // length) every 1,536 frames' worth of S/PDIF bytes.
  std::vector<std::int16_t> samples(16'000 * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i % 64 * 40 - 1280);
  const std::int16_t preamble[] = {static_cast<std::int16_t>(0xF872), 0x4E1F, 1, 0x3000};
  for (std::size_t at = 0; at + 4 <= samples.size(); at += 3072) std::ranges::copy(preamble, samples.begin() + at);
  write_wav16(dir / "mic.wav", 16000, samples);
  std::vector<float> expected;
  for (std::int16_t s : samples) expected.push_back(static_cast<float>(s) / 32768.0f);
  EXPECT_EQ(read_all(dir / "mic.wav"), expected);
  EXPECT_EQ(decode_to_16k_mono(dir / "mic.wav"), expected);
  EXPECT_EQ(MonoReader::open(dir / "mic.wav")->expected_frames(), samples.size());
}

TEST(MonoReader, TimestampJumpBecomesAtMostTenSecondsOfSilence) {
  TempDir dir;
  // One second of tone, then the timestamps jump 30 s ahead for one more second.
  run_tool("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:r=16000:d=2 "
           "-af \"asetpts='if(gte(T,1),PTS+30/TB,PTS)'\" -c:a pcm_s16le " + quoted(dir / "gap.mkv"));
  auto samples = read_all(dir / "gap.mkv");
  ASSERT_EQ(samples.size(), 32'000u + 160'000u);
  // The silence is one run between the two halves of the tone.
  std::size_t longest = 0, run = 0;
  for (float s : samples) {
    run = s == 0.0f ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_GE(longest, 160'000u);
  EXPECT_LT(longest, 160'010u);
}

TEST(MonoReader, FileOfOnlyBrokenPacketsIsRefused) {
  TempDir dir;
  make_tone(dir / "tone.m4a", 44100, 1, 2, "-c:a aac");
  Bytes file = read_bytes(dir / "tone.m4a");
  std::size_t mdat = box_at(file, "mdat");
  std::uint32_t size = static_cast<std::uint32_t>(file[mdat]) << 24 | file[mdat + 1] << 16 | file[mdat + 2] << 8 |
                       file[mdat + 3];
  std::uint32_t noise = 12345;
  for (std::size_t i = mdat + 8; i < mdat + size; ++i) {
    noise = noise * 1103515245 + 12345;
    file[i] = static_cast<std::uint8_t>(noise >> 16);
  }
  write_bytes(dir / "broken.m4a", file);
  auto result = decode_to_wav(dir / "broken.m4a", dir / "out.wav");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Error::unsupported(kNothingDecoded));
}

TEST(MonoReader, ChainedOggIsRefusedWhereTheLayoutChanges) {
  TempDir dir;
  make_tone(dir / "one.ogg", 16000, 1, 1, "-c:a libvorbis");
  make_tone(dir / "two.ogg", 44100, 2, 1, "-c:a libvorbis");
  Bytes chained = read_bytes(dir / "one.ogg");
  Bytes second = read_bytes(dir / "two.ogg");
  chained.insert(chained.end(), second.begin(), second.end());
  write_bytes(dir / "chained.ogg", chained);
  auto reader = MonoReader::open(dir / "chained.ogg");
  ASSERT_TRUE(reader.has_value());
  std::vector<float> out;
  Result<bool> more = true;
  while (more && *more) more = reader->read_into(out);
  ASSERT_FALSE(more.has_value());
  EXPECT_EQ(more.error(), Error::unsupported(kChainedOgg));
  EXPECT_EQ(out.size(), 16000u);
}

// Ogg Vorbis timestamps are off by part of a block wherever the block size
// changes, and Matroska's are rounded to the millisecond; taken as gaps, they
// would make decoded speech run about a second long in half a minute and
// place every later word too late.
TEST(MonoReader, CompressedSpeechDecodesToTheLengthFfmpegGives) {
  TempDir dir;
  qarn_test::Sounds sounds(dir.path());
  const auto speech = sounds.speak(
      "speech", "en-us",
      "Good morning everyone. Let us start with the budget for the next quarter, then move on to the travel plans. "
      "The design review slipped by a week because the test rig arrived late, so the team spent two days on the old "
      "prototype instead. We agreed to ship the first version on Friday and to collect feedback from three customers "
      "before the end of the month. Any questions before we close? Then thank you all, and see you next week.",
      "trim 0 28.5");
  ASSERT_TRUE(sounds.made()) << sounds.made().error();
  struct Case {
    const char* file;
    const char* ffmpeg_args;
  };
  const Case cases[] = {
      {"vorbis-16k-mono.ogg", "-c:a libvorbis"},
      {"vorbis-44k-stereo.ogg", "-ar 44100 -ac 2 -c:a libvorbis"},
      {"vorbis-44k-stereo.webm", "-ar 44100 -ac 2 -c:a libvorbis"},
      {"opus.ogg", "-c:a libopus"},
      {"flac.ogg", "-ar 44100 -c:a flac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    run_tool("ffmpeg -nostdin -v error -y -i " + quoted(speech) + " " + c.ffmpeg_args + " " + quoted(dir / c.file));
    const auto probed = probe(dir / c.file);
    ASSERT_TRUE(probed.has_value()) << probed.error().message();
    const std::uint64_t rate = probed->second;
    const std::uint64_t ffmpeg_frames =
        tool_output("ffmpeg -nostdin -v error -i " + quoted(dir / c.file) + " -f s16le -ac 1 -").size() / 2;
    ASSERT_NEAR(static_cast<double>(ffmpeg_frames), 28.5 * static_cast<double>(rate), 0.1 * static_cast<double>(rate));
    const auto decoded = decode_to_16k_mono(dir / c.file);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_NEAR(static_cast<double>(decoded->size()), static_cast<double>(ffmpeg_frames * 16'000 / rate), 320.0)
        << "more than one 20 ms frame from ffmpeg's length";
  }
}

TEST(DecodeRange, StartsAtZeroAndNeverRunsBackwards) {
  TempDir dir;
  make_tone(dir / "tone.wav", 44100, 1, 2);
  auto whole = decode_to_16k_mono(dir / "tone.wav");
  ASSERT_TRUE(whole.has_value());
  ASSERT_EQ(decode_range_to_wav(dir / "tone.wav", dir / "first.wav", -500, 1000), 16'000u);
  auto first = track_samples(dir / "first.wav");
  ASSERT_EQ(first.size(), 16'000u);
  for (std::size_t i = 0; i < first.size(); i += 997) EXPECT_EQ(first[i], std::lround((*whole)[i] * 32768.0f));

  ASSERT_EQ(decode_range_to_wav(dir / "tone.wav", dir / "mid.wav", 500, 750), 4'000u);
  EXPECT_EQ(track_samples(dir / "mid.wav")[0], std::lround((*whole)[8'000] * 32768.0f));
  EXPECT_EQ(decode_range_to_wav(dir / "tone.wav", dir / "none.wav", 1000, 200), 0u);
  EXPECT_EQ(read_bytes(dir / "none.wav").size(), 44u);
  EXPECT_EQ(decode_range_to_wav(dir / "tone.wav", dir / "tail.wav", 1500, 60'000), 8'000u);
}

TEST(StreamResampler, EndsAtTheRoundedUpLength) {
  for (std::uint32_t rate : {8000u, 22050u, 44100u, 48000u}) {
    for (std::size_t frames : {0u, 1u, 1023u, 1024u, 5000u}) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, " << frames << " frames");
      auto resampler = StreamResampler::create(rate);
      ASSERT_TRUE(resampler.has_value());
      std::vector<float> input(frames, 0.25f), out;
      ASSERT_TRUE(resampler->push(input, out));
      ASSERT_TRUE(std::move(*resampler).finish(out));
      EXPECT_EQ(out.size(), (frames * 16000 + rate - 1) / rate);
    }
  }
  EXPECT_EQ(StreamResampler::create(0).error().kind(), Error::Kind::Resample);
}

TEST(Truncation, FileCutBeforeItsIndexIsReportedAsCutShort) {
  TempDir dir;
  make_tone(dir / "tone.m4a", 44100, 1, 3, "-c:a aac");
  Bytes file = read_bytes(dir / "tone.m4a");
  ASSERT_GT(box_at(file, "moov"), box_at(file, "mdat"));  // the index comes last
  file.resize(file.size() / 2);
  write_bytes(dir / "cut.m4a", file);
  auto result = decode_to_wav(dir / "cut.m4a", dir / "out.wav");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), Error::Kind::Decode);
  EXPECT_TRUE(is_truncation(result.error()));
}

TEST(Truncation, OnlyEndOfFileAndMissingIndexCount) {
  TempDir dir;
  write_bytes(dir / "noise.bin", Bytes(4096, 0x5a));
  auto garbage = MonoReader::open(dir / "noise.bin");
  ASSERT_FALSE(garbage.has_value());
  EXPECT_FALSE(is_truncation(garbage.error()));
  auto missing = MonoReader::open(dir / "absent.wav");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), Error::Kind::Io);
  EXPECT_FALSE(is_truncation(missing.error()));

  const std::string eof = "unexpected end of file";
  EXPECT_TRUE(is_truncation(Error(Error::Kind::Io, eof)));
  EXPECT_TRUE(is_truncation(Error(Error::Kind::Wav, eof, eof)));
  EXPECT_TRUE(is_truncation(Error(Error::Kind::Decode, eof, eof)));
  EXPECT_TRUE(is_truncation(Error::decode("missing moov")));
  EXPECT_FALSE(is_truncation(Error::unsupported("missing moov")));
  EXPECT_FALSE(is_truncation(Error::wav("no RIFF tag found")));
}

}  // namespace
}  // namespace qarn_audio::import
