// Audio lengths read from file headers, for request deadlines that grow with
// the audio, and the FLAC sample count the pipeline checks an encoded track
// by before it deletes the WAV.
#include <array>
#include <cstring>
#include <fstream>

#include "qarn_engine_proto/client.hpp"
#include "qarn_log/log.hpp"

namespace qarn_engine_proto {
namespace {

constexpr std::size_t kFlacHeadBytes = 42;

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Sample rate and total samples from the STREAMINFO block at the start of a
// FLAC file; both must be nonzero.
std::optional<std::pair<std::uint64_t, std::uint32_t>> parse_streaminfo(const unsigned char* h) {
  if (std::memcmp(h, "fLaC", 4) != 0) return std::nullopt;
  if ((h[4] & 0x7f) != 0 || h[5] != 0 || h[6] != 0 || h[7] != 0x22) return std::nullopt;
  const std::uint32_t rate = std::uint32_t(h[18]) << 12 | std::uint32_t(h[19]) << 4 | h[20] >> 4;
  const std::uint64_t samples = std::uint64_t(h[21] & 0x0f) << 32 | std::uint64_t(h[22]) << 24 |
                                std::uint64_t(h[23]) << 16 | std::uint64_t(h[24]) << 8 | h[25];
  if (rate == 0 || samples == 0) return std::nullopt;
  return std::pair{samples, rate};
}

// Walks the RIFF chunks up to "data": the sample count of the data chunk over
// the channel count, at the format's rate.
std::optional<std::chrono::milliseconds> wav_len(std::ifstream& in) {
  unsigned char riff[12];
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(riff), 12) || std::memcmp(riff + 8, "WAVE", 4) != 0) return std::nullopt;
  std::uint16_t channels = 0, block_align = 0;
  std::uint32_t rate = 0;
  bool have_format = false;
  for (;;) {
    unsigned char chunk[8];
    if (!in.read(reinterpret_cast<char*>(chunk), 8)) return std::nullopt;
    const std::uint32_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) return std::nullopt;
      unsigned char fmt[16];
      if (!in.read(reinterpret_cast<char*>(fmt), 16)) return std::nullopt;
      channels = le16(fmt + 2);
      rate = le32(fmt + 4);
      block_align = le16(fmt + 12);
      have_format = true;
      in.seekg(size - 16 + (size & 1), std::ios::cur);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format || channels == 0 || rate == 0 || block_align == 0 || block_align % channels != 0)
        return std::nullopt;
      const std::uint64_t bytes_per_sample = block_align / channels;
      const std::uint64_t samples = size / bytes_per_sample;
      return std::chrono::milliseconds((samples / channels) * 1000 / rate);
    } else {
      in.seekg(std::streamoff(size) + (size & 1), std::ios::cur);
    }
    if (!in) return std::nullopt;
  }
}

}  // namespace

std::optional<std::chrono::milliseconds> audio_len(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::array<unsigned char, kFlacHeadBytes> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  const auto got = static_cast<std::size_t>(in.gcount());
  in.clear();
  if (got >= 4 && std::memcmp(head.data(), "RIFF", 4) == 0) return wav_len(in);
  if (got == kFlacHeadBytes) {
    if (auto info = parse_streaminfo(head.data())) return std::chrono::milliseconds(info->first * 1000 / info->second);
  }
  return std::nullopt;
}

std::optional<std::pair<std::uint64_t, std::uint32_t>> flac_samples(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, kFlacHeadBytes> head{};
  if (!in || !in.read(reinterpret_cast<char*>(head.data()), head.size())) return std::nullopt;
  return parse_streaminfo(head.data());
}

std::chrono::nanoseconds request_timeout(std::chrono::nanoseconds base, const std::optional<std::string>& audio_path) {
  if (!audio_path) return base;
  if (auto len = audio_len(*audio_path)) return std::max<std::chrono::nanoseconds>(base, 2 * *len);
  qarn_log::warn("qarn_engine_proto::client",
                 "cannot read the audio length of {}; the request timeout falls back to {}", *audio_path,
                 format_duration(base));
  return base;
}

}  // namespace qarn_engine_proto
