#include "qarn_audio/mix.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "pcm16.hpp"
#include "qarn_audio/flac.hpp"
#include "qarn_audio/import.hpp"

namespace qarn_audio::mix {
namespace {

constexpr std::size_t kBlock = 4096;

// One track's reader and the decoded samples not mixed yet.
struct TrackInput {
  import::MonoReader reader;
  std::vector<float> buffer;
  std::size_t used = 0;
  bool ended = false;

  // Adds up to acc.size() samples at the track gain; returns how many.
  Result<std::size_t> add_into(std::span<float> acc) {
    std::size_t added = 0;
    while (added < acc.size()) {
      if (used == buffer.size()) {
        if (ended) break;
        buffer.clear();
        used = 0;
        ended = !QARN_TRY(reader.read_into(buffer));
        continue;
      }
      std::size_t n = std::min(acc.size() - added, buffer.size() - used);
      for (std::size_t i = 0; i < n; ++i) acc[added + i] += buffer[used + i] * kTrackGain;
      added += n;
      used += n;
    }
    return added;
  }
};

}  // namespace

Result<void> write_mix(const std::vector<std::filesystem::path>& tracks, const std::filesystem::path& output) {
  if (tracks.empty()) return std::unexpected(Error::unsupported("no tracks to mix"));
  std::vector<TrackInput> inputs;
  for (const auto& path : tracks) {
    inputs.push_back(TrackInput{QARN_TRY(import::MonoReader::open(path))});
    std::uint32_t rate = inputs.back().reader.sample_rate(), first = inputs.front().reader.sample_rate();
    if (rate != first) {
      return std::unexpected(
          Error::unsupported(fmt::format("track {} is {} Hz, the others are {} Hz", path.string(), rate, first)));
    }
  }
  auto writer = QARN_TRY(flac::FlacWriter::create(output, inputs.front().reader.sample_rate()));
  std::array<float, kBlock> acc;
  std::array<std::int32_t, kBlock> pcm;
  while (true) {
    acc.fill(0.0f);
    std::size_t block = 0;
    for (auto& input : inputs) block = std::max(block, QARN_TRY(input.add_into(acc)));
    if (block == 0) break;
    for (std::size_t i = 0; i < block; ++i) pcm[i] = to_pcm16(std::clamp(acc[i], -1.0f, 1.0f));
    QARN_CHECK(writer.push(std::span(pcm).first(block)));
  }
  return std::move(writer).finish();
}

}  // namespace qarn_audio::mix
