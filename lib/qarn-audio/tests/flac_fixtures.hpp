// Readers and makers of FLAC files shared by the tests of the FLAC writer
// and of the seek table given to older files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_fixtures.hpp"
#include "qarn_audio/flac.hpp"
#include "qarn_audio/flac_seek_table.hpp"

namespace qarn_audio::testing::flac_files {

using qarn_audio::flac::FlacWriter;
using qarn_audio::flac::kHeaderBytes;

inline bool flac_test_passes(const std::filesystem::path& p) {
  return std::system(("flac -s -t " + quoted(p) + " >/dev/null 2>&1").c_str()) == 0;
}

// The samples as the reference decoder gives them back.
inline std::vector<std::int32_t> decoded(const std::filesystem::path& p) {
  std::string raw = tool_output("flac -s -d -c --force-raw-format --endian=little --sign=signed " + quoted(p));
  std::vector<std::int32_t> out;
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    out.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[i]) | static_cast<std::uint8_t>(raw[i + 1]) << 8));
  }
  return out;
}

inline std::size_t frame_count(const std::filesystem::path& p) {
  std::string list = tool_output("ffprobe -v error -show_packets -of csv " + quoted(p));
  return static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n'));
}

// What follows a FLAC file's last metadata block.
inline std::vector<std::uint8_t> frames_of(const std::vector<std::uint8_t>& file) {
  std::size_t at = 4;
  while (at + 4 <= file.size()) {
    const bool last = file[at] & 0x80;
    at += 4 + (std::size_t{file[at + 1]} << 16 | std::size_t{file[at + 2]} << 8 | file[at + 3]);
    if (last) break;
  }
  return {file.begin() + static_cast<std::ptrdiff_t>(std::min(at, file.size())), file.end()};
}

inline std::vector<std::int32_t> test_signal(std::size_t n) {
  std::vector<std::int32_t> s(n);
  std::uint32_t noise = 7;
  for (std::size_t i = 0; i < n; ++i) {
    noise = noise * 1664525 + 1013904223;
    s[i] = static_cast<std::int32_t>(i % 200) * 300 - 30000 + static_cast<std::int32_t>(noise >> 24);
  }
  s[0] = -32768;
  s[n / 2] = 32767;
  return s;
}

inline void write_flac(const std::filesystem::path& p, const std::vector<std::int32_t>& samples, std::size_t piece) {
  auto writer = FlacWriter::create(p, 16000);
  ASSERT_TRUE(writer.has_value()) << writer.error().message();
  for (std::size_t at = 0; at < samples.size(); at += piece) {
    ASSERT_TRUE(writer->push(std::span(samples).subspan(at, std::min(piece, samples.size() - at))));
  }
  auto done = std::move(*writer).finish();
  ASSERT_TRUE(done.has_value()) << done.error().message();
}

inline std::uint64_t total_samples(const std::vector<std::uint8_t>& b) {
  std::uint64_t v = 0;
  for (int i = 0; i < 5; ++i) v = v << 8 | b.at(8 + 13 + i);
  return v & 0xF'FFFF'FFFFULL;
}

// The seek table after STREAMINFO: its points, placeholders left out.
using qarn_audio::flac::SeekPoint;

inline std::uint64_t big_endian(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | b.at(at + static_cast<std::size_t>(i));
  return v;
}

// The table's points of the SEEKTABLE block at `table`.
inline std::vector<SeekPoint> seek_points(const std::vector<std::uint8_t>& b, std::size_t table = kHeaderBytes) {
  EXPECT_EQ(b.at(table), 0x80 | 3) << "a SEEKTABLE, the last metadata block";
  const std::size_t length = big_endian(b, table + 1, 3);
  std::vector<SeekPoint> points;
  for (std::size_t at = table + 4; at < table + 4 + length; at += 18) {
    if (big_endian(b, at, 8) == ~std::uint64_t{0}) continue;
    points.push_back({big_endian(b, at, 8), big_endian(b, at + 8, 8), static_cast<std::uint32_t>(big_endian(b, at + 16, 2))});
  }
  return points;
}

}  // namespace qarn_audio::testing::flac_files
