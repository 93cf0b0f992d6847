#include <gtest/gtest.h>

#include <fstream>

#include "qarn_engine_proto/client.hpp"
#include "test_support.hpp"

namespace qarn_engine_proto {
namespace {

using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::TempDir;

void put16(std::string& s, std::uint16_t v) { s += char(v & 0xff), s += char(v >> 8); }
void put32(std::string& s, std::uint32_t v) { put16(s, v & 0xffff), put16(s, v >> 16); }

// A WAV header whose data chunk claims `data_bytes`; no samples follow, as the
// length comes from the header alone.
std::string wav_header(std::uint16_t channels, std::uint32_t rate, std::uint32_t data_bytes, bool list_chunk = false) {
  std::string s = "RIFF";
  put32(s, 36 + data_bytes);
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1);
  put16(s, channels);
  put32(s, rate);
  put32(s, rate * channels * 2);
  put16(s, std::uint16_t(channels * 2));
  put16(s, 16);
  if (list_chunk) s += std::string("LIST\x03\0\0\0abc\0", 12);  // odd size, padded
  s += "data";
  put32(s, data_bytes);
  return s;
}

// The 42 bytes a FLAC file starts with: marker, block header, STREAMINFO.
std::string flac_head(std::uint32_t rate, std::uint64_t samples, unsigned char block_type = 0x80,
                      unsigned char length = 0x22) {
  std::string s = "fLaC";
  s += char(block_type);
  s += '\0', s += '\0', s += char(length);
  s += std::string(10, '\0');  // block and frame sizes
  s += char(rate >> 12), s += char((rate >> 4) & 0xff), s += char((rate & 0xf) << 4 | (15 >> 4));
  s += char(0xf0 | ((samples >> 32) & 0xf));
  for (int shift = 24; shift >= 0; shift -= 8) s += char((samples >> shift) & 0xff);
  s += std::string(16, '\0');  // MD5
  return s;
}

TEST(AudioLen, ReadsWavAndFlacHeadersAndRefusesBrokenOnes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::chrono::milliseconds> expected;
  };
  const Case cases[] = {
      {"30 minutes of 16 kHz mono", wav_header(1, 16000, 1800 * 16000 * 2), 1'800'000ms},
      {"stereo 48 kHz after another chunk", wav_header(2, 48000, 48000 * 4 * 3 + 4, true), 3000ms},
      {"WAV without channels", wav_header(0, 16000, 32000), std::nullopt},
      {"WAV without sample rate", wav_header(1, 0, 32000), std::nullopt},
      {"WAV cut inside its header", wav_header(1, 16000, 32000).substr(0, 30), std::nullopt},
      {"FLAC of one minute", flac_head(16000, 960000), 60000ms},
      {"FLAC 41 bytes long", flac_head(16000, 960000).substr(0, 41), std::nullopt},
      {"FLAC starting with another block", flac_head(16000, 960000, 0x04), std::nullopt},
      {"FLAC STREAMINFO of another length", flac_head(16000, 960000, 0x00, 0x23), std::nullopt},
      {"FLAC with no samples", flac_head(16000, 0), std::nullopt},
      {"FLAC with rate zero", flac_head(0, 960000), std::nullopt},
      {"neither", std::string(100, 'x'), std::nullopt},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    auto path = tmp.path() / "audio";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(audio_len(path), c.expected) << c.name;
  }
  EXPECT_EQ(audio_len(tmp.path() / "missing.wav"), std::nullopt);
}

TEST(FlacSamples, GivesTheCountAndRateOfAWholeStreamInfo) {
  TempDir tmp;
  auto path = tmp.path() / "a.flac";
  std::ofstream(path, std::ios::binary) << flac_head(44100, (std::uint64_t(1) << 33) + 7);
  EXPECT_EQ(flac_samples(path), (std::pair<std::uint64_t, std::uint32_t>{(std::uint64_t(1) << 33) + 7, 44100}));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << flac_head(44100, 5).substr(0, 41);
  EXPECT_EQ(flac_samples(path), std::nullopt);
}

TEST(RequestTimeout, IsTwiceTheAudioButNeverBelowTheBase) {
  TempDir tmp;
  auto write = [&](const char* name, std::string bytes) {
    std::ofstream(tmp.path() / name, std::ios::binary) << bytes;
    return (tmp.path() / name).string();
  };
  const auto long_talk = write("long.wav", wav_header(1, 16000, 1800 * 16000 * 2));
  const auto short_talk = write("short.wav", wav_header(1, 16000, 120 * 16000 * 2));
  auto& log = CapturedLog::get();
  log.clear();

  EXPECT_EQ(request_timeout(600s, std::nullopt), 600s);
  EXPECT_EQ(request_timeout(600s, long_talk), 3600s);
  EXPECT_EQ(request_timeout(600s, short_talk), 600s);
  EXPECT_FALSE(log.has("cannot read"));

  const auto missing = (tmp.path() / "missing.wav").string();
  EXPECT_EQ(request_timeout(600s, missing), 600s);
  EXPECT_TRUE(log.has("WARN qarn_engine_proto::client: cannot read the audio length of " + missing +
                      "; the request timeout falls back to 600s"));
}

}  // namespace
}  // namespace qarn_engine_proto
