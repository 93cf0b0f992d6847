// Decoding whole files or windows of them to 16 kHz mono: the WAV written for
// an imported recording, the samples the speech engine works on, and the
// playability probe.
#include <algorithm>
#include <limits>

#include "pcm_wav.hpp"
#include "qarn_audio/import.hpp"

namespace qarn_audio::import {
namespace {

// Appends the reader's stream at 16 kHz to `out` a packet at a time and then
// hands `out` to `take`, which may consume it (the WAV writer does) or leave
// it to grow (the samples kept in memory, which so need no second copy).
// Stops when the stream ends or `want_more` says no more is needed.
template <class Take, class WantMore>
Result<void> stream_16k(MonoReader& reader, std::vector<float>& out, Take&& take, WantMore&& want_more) {
  std::optional<StreamResampler> resampler;
  if (reader.sample_rate() != resample::kOutputRate) {
    resampler.emplace(QARN_TRY(StreamResampler::create(reader.sample_rate())));
  }
  std::vector<float> chunk;
  bool more = true;
  while (more && want_more()) {
    if (!resampler) {
      more = QARN_TRY(reader.read_into(out));
    } else {
      chunk.clear();
      more = QARN_TRY(reader.read_into(chunk));
      QARN_CHECK(resampler->push(chunk, out));
    }
    QARN_CHECK(take(out));
  }
  if (!more && resampler && want_more()) {
    QARN_CHECK(std::move(*resampler).finish(out));
    QARN_CHECK(take(out));
  }
  return {};
}

// The 16 kHz samples the container says the stream has, up to two hours (a
// header is only a claim; a longer file grows its buffer as usual), and a
// second more: the header may leave out an encoder's priming, and the
// resampler's end overshoots a little before it cuts. Growing a full buffer
// by even one sample would hold the whole file twice while it is copied.
std::size_t samples_to_reserve(const MonoReader& reader) {
  constexpr std::uint64_t kMostReserved = std::uint64_t{2} * 3600 * resample::kOutputRate;
  constexpr std::uint64_t kSlack = resample::kOutputRate;
  std::uint64_t frames = reader.expected_frames().value_or(0);
  std::uint64_t rate = reader.sample_rate();
  std::uint64_t most_frames = kMostReserved * rate / resample::kOutputRate;
  std::uint64_t samples = (std::min(frames, most_frames) * resample::kOutputRate + rate - 1) / rate;
  return static_cast<std::size_t>(samples + kSlack);
}

}  // namespace

Result<std::uint64_t> decode_window_to_wav(const std::filesystem::path& input, const std::filesystem::path& output,
                                           std::optional<Window> window) {
  auto reader = QARN_TRY(MonoReader::open(input));
  auto writer = QARN_TRY(pcm_wav::Writer::create(output, resample::kOutputRate));
  const std::uint64_t first = window ? window->first : 0;
  const std::uint64_t end = window ? window->end : std::numeric_limits<std::uint64_t>::max();
  std::uint64_t seen = 0;
  auto write_overlap = [&](std::vector<float>& samples) -> Result<void> {
    const std::uint64_t at = seen;
    seen += samples.size();
    std::uint64_t from = std::clamp(first, at, seen);
    std::uint64_t to = std::clamp(end, at, seen);
    auto written = from < to ? writer.write(std::span(samples).subspan(from - at, to - from)) : Result<void>{};
    samples.clear();
    return written;
  };
  std::vector<float> block;
  QARN_CHECK(stream_16k(reader, block, write_overlap, [&] { return seen < end; }));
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
  samples.reserve(samples_to_reserve(reader));
  auto keep = [](std::vector<float>&) -> Result<void> { return {}; };
  QARN_CHECK(stream_16k(reader, samples, keep, [] { return true; }));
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
