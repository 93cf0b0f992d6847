#include "qarn_audio/recording_limits.hpp"

#include <gtest/gtest.h>

#include <string>

#include "audio_fixtures.hpp"
#include "qarn_audio/flac.hpp"

namespace qarn_audio {
namespace {

using qarn_audio::testing::quoted;
using qarn_audio::testing::read_bytes;
using qarn_audio::testing::run_tool;
using qarn_audio::testing::TempDir;
using qarn_audio::testing::write_bytes;
using qarn_audio::testing::write_wav16;

std::string refused_rate(std::uint32_t rate) {
  return "unsupported audio: the audio's sample rate (" + std::to_string(rate) +
         " Hz) is outside what recordings use (4000 to 384000 Hz)";
}

// The failure's display text, so that a mismatch prints as words.
template <class T>
std::string failure_text(const Result<T>& result) {
  return result ? "no failure" : result.error().message();
}

// Reads a file to its end without keeping the samples: the frames given and
// how the last read ended.
struct ReadToEnd {
  std::uint64_t frames = 0;
  Result<bool> last = true;
};

ReadToEnd read_to_end(const std::filesystem::path& path) {
  ReadToEnd result;
  auto reader = import::MonoReader::open(path);
  if (!reader) {
    result.last = std::unexpected(reader.error());
    return result;
  }
  std::vector<float> out;
  while (result.last && *result.last) {
    out.clear();
    result.last = reader->read_into(out);
    result.frames += out.size();
  }
  return result;
}

// 64 KB WAVs whose headers say what no recording has. Taken at its word, the
// 1 Hz file is nine hours of audio and half a billion samples at 16 kHz.
TEST(RecordingLimits, EveryReaderRefusesARateNoRecordingUses) {
  TempDir dir;
  const std::vector<std::int16_t> samples(32'746, 1000);  // 64 KB with the 44-byte header
  for (std::uint32_t rate : {1u, 8u, 3'999u, 384'001u}) {
    SCOPED_TRACE(rate);
    write_wav16(dir / "in.wav", rate, samples);
    EXPECT_EQ(failure_text(import::decode_to_wav(dir / "in.wav", dir / "out.wav")), refused_rate(rate));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    EXPECT_EQ(failure_text(read_to_end(dir / "in.wav").last), refused_rate(rate));
    EXPECT_EQ(failure_text(flac::encode_wav(dir / "in.wav", dir / "out.flac")), refused_rate(rate));
    EXPECT_EQ(failure_text(import::StreamResampler::create(rate)), refused_rate(rate));
    EXPECT_EQ(failure_text(resample::ToMono16k::create(rate, 2)), refused_rate(rate));
  }
}

TEST(RecordingLimits, AWavDecodesToWhatItsBytesHold) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    bool claims_four_gigabytes;
    std::uint64_t samples_at_16k;
  };
  const Case cases[] = {
      {"lowest rate", 4'000, false, 32'746 * 4},
      {"highest rate", 384'000, false, 1'365},  // rounded up from 1364.4
      {"data chunk longer than the file", 16'000, true, 32'746},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_wav16(dir / "in.wav", c.rate, std::vector<std::int16_t>(32'746, 1000));
    if (c.claims_four_gigabytes) {
      auto bytes = read_bytes(dir / "in.wav");
      std::fill(bytes.begin() + 40, bytes.begin() + 44, 0xff);
      write_bytes(dir / "in.wav", bytes);
    }
    const auto written = import::decode_to_wav(dir / "in.wav", dir / "out.wav");
    ASSERT_TRUE(written.has_value()) << written.error().message();
    EXPECT_EQ(*written, c.samples_at_16k);
  }
}

// A kilobyte of one-byte packets, each 20 s after the last: every jump becomes
// ten seconds of silence, and the reader stops once that passes what a file
// of this size can hold at the lowest bit rate.
TEST(RecordingLimits, AFileOfTimestampJumpsStopsAtWhatItsSizeCanHold) {
  TempDir dir;
  run_tool("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=f=440:r=11025:samples_per_frame=1:d=0.005' "
           "-af \"asetpts='PTS*20*11025'\" -c:a pcm_u8 " + quoted(dir / "jumps.flv"));
  const std::uint64_t bytes = std::filesystem::file_size(dir / "jumps.flv");
  const std::uint64_t most_seconds = bytes * 8 / kLowestBitsPerSecond;
  ASSERT_LT(most_seconds, 55u * 10) << "the fixture's silence must pass the bound";

  const auto read = read_to_end(dir / "jumps.flv");
  EXPECT_EQ(failure_text(read.last), "decode error: the audio runs longer than a file of " + std::to_string(bytes) +
                                        " bytes can hold (over " + std::to_string(most_seconds) + " s)");
  EXPECT_LE(read.frames, most_seconds * 11'025);
}

// The most compact real audio stays inside the bound: digital silence as
// FLAC at the lowest rate.
TEST(RecordingLimits, AnHourOfDigitalSilenceAsFlacIsReadToItsEnd) {
  TempDir dir;
  run_tool("sox -D -n -r 4000 -c 1 -b 16 " + quoted(dir / "silence.flac") + " trim 0 3600");
  const auto read = read_to_end(dir / "silence.flac");
  EXPECT_EQ(failure_text(read.last), "no failure");
  EXPECT_EQ(read.frames, 3'600u * 4'000);
}

}  // namespace
}  // namespace qarn_audio
