#include "seek_points.hpp"

#include <algorithm>

namespace qarn_audio::flac {
namespace {

constexpr std::uint64_t kPlaceholder = ~std::uint64_t{0};

}  // namespace

SeekPoints::SeekPoints(std::uint32_t sample_rate, std::uint32_t block_size)
    : every_(std::max<std::uint64_t>(1, std::uint64_t{kSeekPointSeconds} * sample_rate / block_size)) {
  points_.reserve(kSeekPoints);
  point_frames_.reserve(kSeekPoints);
}

void SeekPoints::note_frame(std::uint64_t first_sample, std::uint64_t bytes, std::uint32_t samples) {
  if (frames_ % every_ == 0) {
    if (points_.size() == kSeekPoints) {
      every_ *= 2;
      std::size_t kept = 0;
      for (std::size_t i = 0; i < points_.size(); ++i) {
        if (point_frames_[i] % every_ != 0) continue;
        points_[kept] = points_[i];
        point_frames_[kept++] = point_frames_[i];
      }
      points_.resize(kept);
      point_frames_.resize(kept);
    }
    if (frames_ % every_ == 0) {
      points_.push_back({.sample = first_sample, .offset = frame_bytes_, .samples = samples});
      point_frames_.push_back(frames_);
    }
  }
  ++frames_;
  frame_bytes_ += bytes;
}

void put_big_endian(std::uint8_t* at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
}

void put_seek_points(std::uint8_t* at, std::span<const SeekPoint> points, std::size_t room) {
  for (std::size_t i = 0; i < room; ++i, at += kSeekPointBytes) {
    const SeekPoint p = i < points.size() ? points[i] : SeekPoint{.sample = kPlaceholder};
    put_big_endian(at, p.sample, 8);
    put_big_endian(at + 8, p.offset, 8);
    put_big_endian(at + 16, p.samples, 2);
  }
}

}  // namespace qarn_audio::flac
