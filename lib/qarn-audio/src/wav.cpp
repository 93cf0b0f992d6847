// Track WAV writer and crash repair. Plain POSIX file calls: the writer sits on
// the capture path, so it buffers by hand and makes a system call only at the
// flush and header cadences.
#include "qarn_audio/wav.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace qarn_audio::wav {
namespace {

std::unexpected<Error> os_failure() { return std::unexpected(Error::from_errno(errno)); }

void put_u32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
  at[2] = static_cast<std::uint8_t>(v >> 16);
  at[3] = static_cast<std::uint8_t>(v >> 24);
}

void put_u16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint32_t get_u32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
         std::uint32_t{at[3]} << 24;
}

// The header of an empty 16 kHz mono 16-bit track.
std::array<std::uint8_t, kHeaderBytes> fresh_header() {
  std::array<std::uint8_t, kHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  put_u32(&h[4], 36);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put_u32(&h[16], 16);
  put_u16(&h[20], 1);
  put_u16(&h[22], 1);
  put_u32(&h[24], kTrackRate);
  put_u32(&h[28], kTrackRate * 2);
  put_u16(&h[32], 2);
  put_u16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  put_u32(&h[40], 0);
  return h;
}

Result<void> write_all(int fd, const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t done = ::write(fd, bytes, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return os_failure();
    }
    bytes += done;
    n -= static_cast<std::size_t>(done);
  }
  return {};
}

Result<void> pwrite_all(int fd, const std::uint8_t* bytes, std::size_t n, off_t at) {
  while (n > 0) {
    ssize_t done = ::pwrite(fd, bytes, n, at);
    if (done < 0) {
      if (errno == EINTR) continue;
      return os_failure();
    }
    bytes += done;
    n -= static_cast<std::size_t>(done);
    at += done;
  }
  return {};
}

Result<void> pwrite_u32(int fd, std::uint32_t v, off_t at) {
  std::uint8_t b[4];
  put_u32(b, v);
  return pwrite_all(fd, b, 4, at);
}

// Reads exactly n bytes at `at`; false when the file ends first.
Result<bool> pread_exact(int fd, std::uint8_t* into, std::size_t n, off_t at) {
  while (n > 0) {
    ssize_t got = ::pread(fd, into, n, at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_failure();
    }
    if (got == 0) return false;
    into += got;
    n -= static_cast<std::size_t>(got);
    at += got;
  }
  return true;
}

Result<std::uint64_t> file_length(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_failure();
  return static_cast<std::uint64_t>(st.st_size);
}

Result<void> set_length(int fd, std::uint64_t n) {
  if (::ftruncate(fd, static_cast<off_t>(n)) != 0) return os_failure();
  return {};
}

Result<void> sync_file(int fd) {
  if (::fsync(fd) != 0) return os_failure();
  return {};
}

// Shared silence for `write_zeros`, so padding allocates nothing.
constexpr std::size_t kZeroBlockBytes = 8192;
const std::array<std::uint8_t, kZeroBlockBytes> kZeroBlock{};

}  // namespace

std::int16_t track_sample(float value) {
  if (std::isnan(value)) return 0;
  float clamped = std::clamp(value, -1.0f, 1.0f);
  // std::lround rounds halves away from zero, as the track format expects.
  return static_cast<std::int16_t>(std::lround(static_cast<double>(clamped) * 32767.0));
}

TrackWav::TrackWav(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {
  buffer_.resize(kBufferBytes);
}

TrackWav::TrackWav(TrackWav&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      buffered_(std::exchange(other.buffered_, 0)),
      scratch_(std::move(other.scratch_)),
      samples_written_(other.samples_written_),
      since_header_(other.since_header_),
      since_flush_(other.since_flush_) {}

TrackWav& TrackWav::operator=(TrackWav&& other) noexcept {
  if (this != &other) {
    close_file();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    buffered_ = std::exchange(other.buffered_, 0);
    scratch_ = std::move(other.scratch_);
    samples_written_ = other.samples_written_;
    since_header_ = other.since_header_;
    since_flush_ = other.since_flush_;
  }
  return *this;
}

TrackWav::~TrackWav() { close_file(); }

void TrackWav::close_file() {
  if (fd_ < 0) return;
  // Like a dropped buffered writer: what is buffered still reaches the file,
  // errors are ignored; the header keeps its last periodic sizes.
  (void)flush_buffer();
  ::close(fd_);
  fd_ = -1;
}

Result<TrackWav> TrackWav::create(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return os_failure();
  TrackWav wav(path, fd);
  auto header = fresh_header();
  QARN_CHECK(wav.append(header.data(), header.size()));
  QARN_CHECK(wav.flush_buffer());
  return wav;
}

Result<void> TrackWav::append(const std::uint8_t* bytes, std::size_t n) {
  if (buffered_ + n > buffer_.size()) QARN_CHECK(flush_buffer());
  if (n >= buffer_.size()) return write_all(fd_, bytes, n);
  std::memcpy(buffer_.data() + buffered_, bytes, n);
  buffered_ += n;
  return {};
}

Result<void> TrackWav::flush_buffer() {
  if (buffered_ == 0) return {};
  auto written = write_all(fd_, buffer_.data(), buffered_);
  // A failed write leaves the buffer as it was: nothing is retried here, and
  // the caller sees the error.
  if (written) buffered_ = 0;
  return written;
}

Result<void> TrackWav::rewrite_header() {
  std::uint64_t data_bytes = samples_written_ * 2;
  if (data_bytes >= kMaxDataBytes) return std::unexpected(Error::wav_format(kTooLarge));
  QARN_CHECK(flush_buffer());
  QARN_CHECK(pwrite_u32(fd_, static_cast<std::uint32_t>(data_bytes + 36), 4));
  QARN_CHECK(pwrite_u32(fd_, static_cast<std::uint32_t>(data_bytes), 40));
  since_header_ = 0;
  since_flush_ = 0;
  return {};
}

Result<void> TrackWav::after_samples(std::uint64_t n) {
  samples_written_ += n;
  since_header_ += n;
  since_flush_ += n;
  if (since_header_ >= kHeaderEverySamples) return rewrite_header();
  if (since_flush_ >= kFlushEverySamples) {
    QARN_CHECK(flush_buffer());
    since_flush_ = 0;
  }
  return {};
}

Result<void> TrackWav::write(std::span<const float> samples) {
  if (samples.empty()) return {};
  scratch_.resize(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    put_u16(&scratch_[2 * i], static_cast<std::uint16_t>(track_sample(samples[i])));
  }
  QARN_CHECK(append(scratch_.data(), scratch_.size()));
  return after_samples(samples.size());
}

Result<void> TrackWav::write_zeros(std::uint64_t n) {
  std::uint64_t bytes = n * 2;
  while (bytes > 0) {
    std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kZeroBlockBytes));
    QARN_CHECK(append(kZeroBlock.data(), piece));
    bytes -= piece;
  }
  return after_samples(n);
}

Result<void> TrackWav::truncate_to(std::uint64_t n) {
  if (n >= samples_written_) return {};
  QARN_CHECK(flush_buffer());
  QARN_CHECK(set_length(fd_, kHeaderBytes + 2 * n));
  if (::lseek(fd_, 0, SEEK_END) < 0) return os_failure();
  samples_written_ = n;
  return rewrite_header();
}

Result<std::uint64_t> TrackWav::finalize() && {
  QARN_CHECK(rewrite_header());
  QARN_CHECK(sync_file(fd_));
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return os_failure();
  return samples_written_;
}

namespace {

struct DataChunk {
  std::uint64_t offset;       // where the samples start
  std::uint64_t block_align;  // bytes per frame
};

// Walks the chunks of a RIFF/WAVE file of length `length` looking for a fmt
// chunk followed by a data chunk. None when the file has no usable header.
Result<std::optional<DataChunk>> find_data_chunk(int fd, std::uint64_t length) {
  std::uint8_t riff[12];
  if (length < 20) return std::nullopt;
  if (!QARN_TRY(pread_exact(fd, riff, 12, 0))) return std::nullopt;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return std::nullopt;

  std::optional<std::uint64_t> fmt_block_align;
  std::uint64_t header_at = 12;
  while (true) {
    std::uint8_t chunk[8];
    if (!QARN_TRY(pread_exact(fd, chunk, 8, static_cast<off_t>(header_at)))) return std::nullopt;
    std::uint64_t size = get_u32(chunk + 4);
    std::uint64_t payload = header_at + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || payload + 16 > length) return std::nullopt;
      std::uint8_t fmt[16];
      if (!QARN_TRY(pread_exact(fd, fmt, 16, static_cast<off_t>(payload)))) return std::nullopt;
      fmt_block_align = std::uint64_t{fmt[12]} | std::uint64_t{fmt[13]} << 8;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (fmt_block_align && *fmt_block_align != 0) return DataChunk{payload, *fmt_block_align};
      return std::nullopt;
    }
    std::uint64_t next = header_at + 8 + size + (size % 2);
    if (next + 8 > length) return std::nullopt;
    header_at = next;
  }
}

struct Fd {
  int fd;
  ~Fd() { ::close(fd); }
};

}  // namespace

Result<std::uint64_t> repair(const std::filesystem::path& path) {
  int raw = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (raw < 0) return os_failure();
  Fd file{raw};
  std::uint64_t length = QARN_TRY(file_length(file.fd));

  std::optional<DataChunk> chunk;
  if (length >= 12) chunk = QARN_TRY(find_data_chunk(file.fd, length));
  if (!chunk) {
    // A file of 44 bytes or more keeps its bytes: the first 44 become the
    // header and the rest is taken as samples.
    if (length < kHeaderBytes) QARN_CHECK(set_length(file.fd, 0));
    auto header = fresh_header();
    QARN_CHECK(pwrite_all(file.fd, header.data(), header.size(), 0));
    chunk = DataChunk{kHeaderBytes, 2};
  }

  std::uint64_t now_length = QARN_TRY(file_length(file.fd));
  std::uint64_t frames = (now_length - chunk->offset) / chunk->block_align;
  std::uint64_t data_bytes = frames * chunk->block_align;
  if (data_bytes >= kMaxDataBytes) return std::unexpected(Error::wav_format(kTooLarge));
  std::uint64_t new_length = chunk->offset + data_bytes;
  if (new_length < now_length) QARN_CHECK(set_length(file.fd, new_length));
  if (new_length - 8 > UINT32_MAX) {
    return std::unexpected(Error::wav_format(fmt::format("{}: file too large", path.string())));
  }
  QARN_CHECK(pwrite_u32(file.fd, static_cast<std::uint32_t>(new_length - 8), 4));
  QARN_CHECK(pwrite_u32(file.fd, static_cast<std::uint32_t>(data_bytes), static_cast<off_t>(chunk->offset - 4)));
  QARN_CHECK(sync_file(file.fd));
  return frames;
}

}  // namespace qarn_audio::wav
