#include "import/plain_wav.hpp"

#include <system_error>

namespace qarn_audio::import {
namespace {

// A second at 16 kHz for each read.
constexpr std::size_t kBlockSamples = 16'000;

}  // namespace

std::unique_ptr<MonoReader::PlainWav> MonoReader::PlainWav::open(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return nullptr;
  auto reader = pcm_wav::Reader::open(path);
  if (!reader) return nullptr;
  const pcm_wav::Spec& spec = reader->spec();
  if (spec.format != pcm_wav::SampleFormat::Int || spec.bits_per_sample != 16 || spec.channels != 1) return nullptr;
  // A data chunk that ends before the file (chunks after it) or after it
  // (cut short, or a stale header) is read as FFmpeg reads it.
  const std::uint64_t end = reader->data_end();
  if (end != size && end + 1 != size) return nullptr;
  const std::uint64_t frames = reader->bytes_left() / 2;
  return std::unique_ptr<PlainWav>(new PlainWav{std::move(*reader), spec.sample_rate, frames, size, {}});
}

Result<bool> MonoReader::PlainWav::read_into(std::vector<float>& out) {
  block.resize(kBlockSamples);
  const std::size_t n = QARN_TRY(reader.read_i16(block));
  const std::size_t at = out.size();
  out.resize(at + n);
  for (std::size_t i = 0; i < n; ++i) out[at + i] = static_cast<float>(block[i]) / 32768.0f;
  return n > 0;
}

}  // namespace qarn_audio::import
