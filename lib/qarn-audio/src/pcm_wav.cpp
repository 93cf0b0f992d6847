#include "pcm_wav.hpp"

#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pcm16.hpp"
#include "qarn_audio/recording_limits.hpp"

namespace qarn_audio::pcm_wav {
namespace {

constexpr std::size_t kBufferBytes = 8192;
constexpr std::uint64_t kMaxDataBytes = 4'294'967'260ULL;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

std::unexpected<Error> wav_failure(std::string text) { return std::unexpected(Error::wav(std::move(text))); }

std::unexpected<Error> os_failure(int err) { return std::unexpected(Error::from_errno(err, Error::Kind::Wav)); }

std::unexpected<Error> end_of_file() { return std::unexpected(Error(Error::Kind::Wav, kUnexpectedEof, kUnexpectedEof)); }

void put_u16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::uint8_t* at, std::uint32_t v) {
  put_u16(at, static_cast<std::uint16_t>(v));
  put_u16(at + 2, static_cast<std::uint16_t>(v >> 16));
}
std::uint16_t get_u16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }
std::uint32_t get_u32(const std::uint8_t* at) { return get_u16(at) | std::uint32_t{get_u16(at + 2)} << 16; }

Result<void> write_exact(std::FILE* f, const void* bytes, std::size_t n) {
  if (std::fwrite(bytes, 1, n, f) != n) return os_failure(errno);
  return {};
}

Result<void> read_exact(std::FILE* f, void* bytes, std::size_t n) {
  if (std::fread(bytes, 1, n, f) == n) return {};
  if (std::ferror(f)) return os_failure(errno);
  return end_of_file();
}

Result<File> open_buffered(const std::filesystem::path& path, const char* mode) {
  File file(std::fopen(path.c_str(), mode));
  if (!file) return os_failure(errno);
  // Full buffering of a fixed size keeps memory flat for long files.
  std::setvbuf(file.get(), nullptr, _IOFBF, kBufferBytes);
  return file;
}

}  // namespace

Result<Writer> Writer::create(const std::filesystem::path& path, std::uint32_t rate) {
  auto file = QARN_TRY(open_buffered(path, "wb"));
  std::uint8_t h[44] = {};
  std::memcpy(h, "RIFF", 4);
  put_u32(h + 4, 36);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_u32(h + 16, 16);
  put_u16(h + 20, kFormatPcm);
  put_u16(h + 22, 1);
  put_u32(h + 24, rate);
  put_u32(h + 28, rate * 2);
  put_u16(h + 32, 2);
  put_u16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  QARN_CHECK(write_exact(file.get(), h, sizeof h));
  return Writer(std::move(file));
}

Result<void> Writer::write(std::span<const float> samples) {
  if ((samples_ + samples.size()) * 2 >= kMaxDataBytes) return wav_failure("too many samples for a WAV file");
  scratch_.resize(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    put_u16(&scratch_[2 * i], static_cast<std::uint16_t>(to_pcm16(samples[i])));
  }
  QARN_CHECK(write_exact(file_.get(), scratch_.data(), scratch_.size()));
  samples_ += samples.size();
  return {};
}

Result<std::uint64_t> Writer::finalize() && {
  std::uint32_t data_bytes = static_cast<std::uint32_t>(samples_ * 2);
  std::uint8_t size[4];
  put_u32(size, data_bytes + 36);
  if (std::fseek(file_.get(), 4, SEEK_SET) != 0) return os_failure(errno);
  QARN_CHECK(write_exact(file_.get(), size, 4));
  put_u32(size, data_bytes);
  if (std::fseek(file_.get(), 40, SEEK_SET) != 0) return os_failure(errno);
  QARN_CHECK(write_exact(file_.get(), size, 4));
  if (std::fflush(file_.get()) != 0) return os_failure(errno);
  if (std::fclose(file_.release()) != 0) return os_failure(errno);
  return samples_;
}

Result<Reader> Reader::open(const std::filesystem::path& path) {
  auto file = QARN_TRY(open_buffered(path, "rb"));
  std::uint8_t riff[12];
  QARN_CHECK(read_exact(file.get(), riff, sizeof riff));
  if (std::memcmp(riff, "RIFF", 4) != 0) return wav_failure("no RIFF tag found");
  if (std::memcmp(riff + 8, "WAVE", 4) != 0) return wav_failure("no WAVE tag found");

  std::optional<Spec> spec;
  while (true) {
    std::uint8_t chunk[8];
    QARN_CHECK(read_exact(file.get(), chunk, sizeof chunk));
    std::uint32_t size = get_u32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (!spec) return wav_failure("data chunk before fmt chunk");
      const long data_start = std::ftell(file.get());
      if (data_start < 0) return os_failure(errno);
      return Reader(std::move(file), *spec, size, static_cast<std::uint64_t>(data_start) + size);
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) return wav_failure("invalid fmt chunk size");
      std::vector<std::uint8_t> fmt(size);
      QARN_CHECK(read_exact(file.get(), fmt.data(), fmt.size()));
      std::uint16_t tag = get_u16(&fmt[0]);
      // The extensible form carries the real format in its sub-format id.
      if (tag == kFormatExtensible) {
        if (size < 26) return wav_failure("invalid fmt chunk size");
        tag = get_u16(&fmt[24]);
      }
      if (tag != kFormatPcm && tag != kFormatFloat) return wav_failure(fmt::format("unsupported format tag {}", tag));
      spec = Spec{get_u16(&fmt[2]), get_u32(&fmt[4]), get_u16(&fmt[14]),
                  tag == kFormatPcm ? SampleFormat::Int : SampleFormat::Float};
      if (spec->channels == 0) return wav_failure("no channels");
      QARN_CHECK(check_sample_rate(spec->sample_rate));
      if (size % 2 == 1 && std::fseek(file.get(), 1, SEEK_CUR) != 0) return os_failure(errno);
      continue;
    }
    // Odd chunk sizes carry one pad byte.
    long skip = static_cast<long>(size) + static_cast<long>(size % 2);
    if (std::fseek(file.get(), skip, SEEK_CUR) != 0) return os_failure(errno);
  }
}

Result<std::size_t> Reader::read_i16(std::span<std::int16_t> out) {
  if (spec_.format != SampleFormat::Int || spec_.bits_per_sample != 16) {
    return wav_failure("samples are not 16-bit integers");
  }
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_ / 2));
  // WAV samples are little-endian: on such a machine they are read in place.
  QARN_CHECK(read_exact(file_.get(), out.data(), n * 2));
  if constexpr (std::endian::native != std::endian::little) {
    for (std::int16_t& s : out.first(n)) s = std::byteswap(s);
  }
  left_ -= n * 2;
  return n;
}

}  // namespace qarn_audio::pcm_wav
