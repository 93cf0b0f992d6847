// Decoding whole files or windows of them to 16 kHz mono: the WAV written for
// an imported recording, the samples the speech engine works on, and the
// playability probe.
#include <algorithm>
#include <limits>

#include "pcm_wav.hpp"
#include "qarn_audio/import.hpp"

namespace qarn_audio::import {
namespace {

// Feeds every 16 kHz sample of the reader's stream, in order, to `sink` until
// the stream ends or `want_more` says no more is needed.
template <class Sink, class WantMore>
Result<void> stream_16k(MonoReader& reader, Sink&& sink, WantMore&& want_more) {
  std::optional<StreamResampler> resampler;
  if (reader.sample_rate() != resample::kOutputRate) {
    resampler.emplace(QARN_TRY(StreamResampler::create(reader.sample_rate())));
  }
  std::vector<float> chunk, resampled;
  bool more = true;
  while (more && want_more()) {
    chunk.clear();
    more = QARN_TRY(reader.read_into(chunk));
    if (!resampler) {
      QARN_CHECK(sink(std::span<const float>(chunk)));
      continue;
    }
    resampled.clear();
    QARN_CHECK(resampler->push(chunk, resampled));
    QARN_CHECK(sink(std::span<const float>(resampled)));
  }
  if (!more && resampler && want_more()) {
    resampled.clear();
    QARN_CHECK(std::move(*resampler).finish(resampled));
    QARN_CHECK(sink(std::span<const float>(resampled)));
  }
  return {};
}

}  // namespace

Result<std::uint64_t> decode_window_to_wav(const std::filesystem::path& input, const std::filesystem::path& output,
                                           std::optional<Window> window) {
  auto reader = QARN_TRY(MonoReader::open(input));
  auto writer = QARN_TRY(pcm_wav::Writer::create(output, resample::kOutputRate));
  const std::uint64_t first = window ? window->first : 0;
  const std::uint64_t end = window ? window->end : std::numeric_limits<std::uint64_t>::max();
  std::uint64_t seen = 0;
  auto write_overlap = [&](std::span<const float> samples) -> Result<void> {
    const std::uint64_t at = seen;
    seen += samples.size();
    std::uint64_t from = std::clamp(first, at, seen);
    std::uint64_t to = std::clamp(end, at, seen);
    if (from >= to) return {};
    return writer.write(samples.subspan(from - at, to - from));
  };
  QARN_CHECK(stream_16k(reader, write_overlap, [&] { return seen < end; }));
  return std::move(writer).finalize();
}

Result<std::uint64_t> decode_to_wav(const std::filesystem::path& input, const std::filesystem::path& output) {
  return decode_window_to_wav(input, output, std::nullopt);
}

Result<std::uint64_t> decode_range_to_wav(const std::filesystem::path& input, const std::filesystem::path& output,
                                          std::int64_t start_ms, std::int64_t end_ms) {
  auto index = [](std::int64_t ms) { return ms <= 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(ms) * 16; };
  std::uint64_t first = index(start_ms);
  return decode_window_to_wav(input, output, Window{first, std::max(first, index(end_ms))});
}

Result<std::vector<float>> decode_to_16k_mono(const std::filesystem::path& path) {
  auto reader = QARN_TRY(MonoReader::open(path));
  std::vector<float> samples;
  auto append = [&](std::span<const float> s) -> Result<void> {
    samples.insert(samples.end(), s.begin(), s.end());
    return {};
  };
  QARN_CHECK(stream_16k(reader, append, [] { return true; }));
  return samples;
}

Result<std::pair<std::optional<std::uint64_t>, std::uint32_t>> probe(const std::filesystem::path& path) {
  auto reader = QARN_TRY(MonoReader::open(path));
  std::vector<float> ignored;
  QARN_CHECK(reader.read_into(ignored));
  return std::pair{reader.expected_frames(), reader.sample_rate()};
}

bool is_truncation(const Error& error) {
  auto eof_cause = [&] { return error.cause() == std::optional<std::string>(pcm_wav::kUnexpectedEof); };
  switch (error.kind()) {
    case Error::Kind::Io: return error.text() == pcm_wav::kUnexpectedEof;
    case Error::Kind::Wav: return eof_cause();
    case Error::Kind::Decode: return eof_cause() || error.text().find("missing moov") != std::string::npos;
    default: return false;
  }
}

}  // namespace qarn_audio::import
