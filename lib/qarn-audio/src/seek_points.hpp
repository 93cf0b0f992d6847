// The seek table of the meetings' FLAC files, which the writer fills as it
// encodes and the pass that gives an older file one fills as it reads its
// frames: the same points, laid out the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "qarn_audio/flac_seek_table.hpp"

namespace qarn_audio::flac {

// Room for seek points: a point every 10 s, as `flac -5` writes them, for the
// first 170 minutes; a longer stream keeps every other point, as often as it
// takes, so the table stays this size (18 KB) and a seek parses at most one
// spacing.
inline constexpr std::size_t kSeekPoints = 1024;
inline constexpr std::size_t kSeekPointBytes = 18;
inline constexpr std::uint32_t kSeekPointSeconds = 10;
inline constexpr std::uint8_t kSeekTableType = 3;

// The points so far of a stream whose frames are noted in order: the first
// frame and every `every`-th after it, `every` doubling whenever the room is
// full.
class SeekPoints {
 public:
  // Frames of `block_size` samples at `sample_rate`, about 10 s apart.
  SeekPoints(std::uint32_t sample_rate, std::uint32_t block_size);

  void note_frame(std::uint64_t first_sample, std::uint64_t bytes, std::uint32_t samples);
  std::span<const SeekPoint> points() const { return points_; }

 private:
  std::uint64_t frames_ = 0;
  std::uint64_t frame_bytes_ = 0;
  std::uint64_t every_ = 1;
  std::vector<SeekPoint> points_;
  // The frame each point starts, by which the points are thinned.
  std::vector<std::uint64_t> point_frames_;
};

// Writes `points` at `at`, 18 bytes each, then placeholders up to `room`.
void put_seek_points(std::uint8_t* at, std::span<const SeekPoint> points, std::size_t room);

// Writes `v` in its `bytes` lowest bytes at `at`, most significant first.
void put_big_endian(std::uint8_t* at, std::uint64_t v, int bytes);

}  // namespace qarn_audio::flac
