// Reading the frames goes through libFLAC, which finds each frame's end and
// checks its CRC without decoding its audio; the bytes themselves are copied
// from the file as they are. The points are those the writer puts in its
// own files (seek_points.hpp), so a recording given a table here seeks as a
// recording written with one does.
#include "qarn_audio/flac_seek_table.hpp"

#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "seek_points.hpp"

namespace qarn_audio::flac {
namespace {

constexpr std::string_view kPartSuffix = ".seek-table.part";
constexpr std::uint8_t kLastBlock = 0x80;
constexpr std::uint8_t kStreamInfoType = 0;
constexpr std::uint32_t kStreamInfoLength = 34;
constexpr std::size_t kCopyBytes = 1 << 20;

std::unexpected<Error> errno_failure() { return std::unexpected(Error::from_errno(errno)); }

std::unexpected<Error> not_whole(std::string why) {
  return std::unexpected(Error::decode(fmt::format("cannot give the file a seek table: {}", why)));
}

std::uint64_t big_endian(const std::uint8_t* at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | at[i];
  return v;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes it, telling whether the last writes reached the file.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// Exactly `into.size()` bytes at `offset`, or the failure; an early end is a
// short file.
Result<void> read_exactly(int fd, std::uint64_t offset, std::span<std::uint8_t> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t n = ::pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_failure();
    if (n == 0) return not_whole("the file ends inside its metadata");
    got += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_failure();
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// The metadata blocks of a file, as they are, and what the frames need of
// STREAMINFO.
struct Metadata {
  bool seek_table = false;
  // Every block, header and content, from just after "fLaC".
  std::vector<std::uint8_t> blocks;
  std::size_t last_header = 0;
  std::uint64_t frames_at = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t block_size = 0;
  std::uint64_t total_samples = 0;
};

Result<Metadata> read_metadata(int fd) {
  std::array<std::uint8_t, 4> marker{};
  if (auto read = read_exactly(fd, 0, marker); !read || std::memcmp(marker.data(), "fLaC", 4) != 0) {
    if (!read && read.error().kind() == Error::Kind::Io) return std::unexpected(read.error());
    return std::unexpected(Error::unsupported("not a FLAC file"));
  }
  Metadata m;
  std::uint64_t at = 4;
  for (bool last = false; !last;) {
    const std::size_t header = m.blocks.size();
    m.blocks.resize(header + 4);
    QARN_CHECK(read_exactly(fd, at, std::span(m.blocks).subspan(header)));
    const std::uint8_t type = m.blocks[header] & ~kLastBlock;
    last = (m.blocks[header] & kLastBlock) != 0;
    const auto length = static_cast<std::size_t>(big_endian(&m.blocks[header + 1], 3));
    if (type == kSeekTableType) return Metadata{.seek_table = true};
    if (header == 0 && (type != kStreamInfoType || length != kStreamInfoLength)) {
      return std::unexpected(Error::unsupported("a FLAC file whose first block is not STREAMINFO"));
    }
    m.blocks.resize(header + 4 + length);
    QARN_CHECK(read_exactly(fd, at + 4, std::span(m.blocks).subspan(header + 4)));
    m.last_header = header;
    at += 4 + length;
  }
  const std::uint8_t* info = m.blocks.data() + 4;
  m.block_size = static_cast<std::uint32_t>(big_endian(info + 2, 2));
  const std::uint64_t packed = big_endian(info + 10, 8);
  m.sample_rate = static_cast<std::uint32_t>(packed >> 44);
  m.total_samples = packed & 0xF'FFFF'FFFFULL;
  m.frames_at = at;
  return m;
}

// libFLAC reads the file through these, from where it was opened.
struct Reading {
  int fd;
  std::uint64_t at = 0;
  bool damaged = false;
  std::string damage;

  static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                            void* client) {
    auto* self = static_cast<Reading*>(client);
    for (;;) {
      const ssize_t n = ::pread(self->fd, buffer, *bytes, static_cast<off_t>(self->at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
      *bytes = static_cast<std::size_t>(n);
      self->at += static_cast<std::uint64_t>(n);
      return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
  }

  static FLAC__StreamDecoderTellStatus tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<Reading*>(client)->at;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }

  // Frames are skipped, never decoded: nothing is written.
  static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[],
                                              void*) {
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client) {
    auto* self = static_cast<Reading*>(client);
    if (!self->damaged) self->damage = FLAC__StreamDecoderErrorStatusString[status];
    self->damaged = true;
  }
};

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};

// The points of the file's frames, each found and checked by libFLAC.
Result<SeekPoints> scan_frames(int fd, const Metadata& m) {
  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
  FLAC__StreamDecoder* d = decoder.get();
  if (!d) return std::unexpected(Error::decode("cannot create the FLAC decoder"));
  Reading reading{.fd = fd};
  if (FLAC__stream_decoder_init_stream(d, Reading::read, nullptr, Reading::tell, nullptr, nullptr, Reading::write,
                                       nullptr, Reading::error, &reading) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    return std::unexpected(Error::decode("cannot start the FLAC decoder"));
  }
  const auto stopped = [&] {
    return not_whole(reading.damaged ? reading.damage : FLAC__stream_decoder_get_resolved_state_string(d));
  };
  FLAC__uint64 start = 0;
  if (!FLAC__stream_decoder_process_until_end_of_metadata(d) || !FLAC__stream_decoder_get_decode_position(d, &start)) {
    return stopped();
  }
  if (start != m.frames_at) return not_whole("its frames do not follow its metadata");
  SeekPoints points(m.sample_rate, m.block_size == 0 ? 1 : m.block_size);
  std::uint64_t samples = 0;
  for (;;) {
    if (!FLAC__stream_decoder_skip_single_frame(d) || reading.damaged) return stopped();
    if (FLAC__stream_decoder_get_state(d) == FLAC__STREAM_DECODER_END_OF_STREAM) break;
    FLAC__uint64 end = 0;
    if (!FLAC__stream_decoder_get_decode_position(d, &end) || end <= start) return stopped();
    const std::uint32_t n = FLAC__stream_decoder_get_blocksize(d);
    points.note_frame(samples, end - start, n);
    samples += n;
    start = end;
  }
  if (m.total_samples == 0 || samples != m.total_samples) {
    return not_whole(fmt::format("its frames hold {} samples, its STREAMINFO says {}", samples, m.total_samples));
  }
  return points;
}

// The new file's start: "fLaC", the blocks as they were, the last of them
// no longer last, and the seek table after them.
std::vector<std::uint8_t> new_metadata(const Metadata& m, std::span<const SeekPoint> points) {
  std::vector<std::uint8_t> out(4 + m.blocks.size() + 4 + points.size() * kSeekPointBytes);
  std::memcpy(out.data(), "fLaC", 4);
  std::memcpy(out.data() + 4, m.blocks.data(), m.blocks.size());
  out[4 + m.last_header] &= ~kLastBlock;
  std::uint8_t* table = out.data() + 4 + m.blocks.size();
  table[0] = kLastBlock | kSeekTableType;
  put_big_endian(table + 1, points.size() * kSeekPointBytes, 3);
  put_seek_points(table + 4, points, points.size());
  return out;
}

Result<void> copy_range(int from, std::uint64_t at, std::uint64_t end, int to) {
  std::vector<std::uint8_t> chunk(kCopyBytes);
  while (at < end) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - at));
    QARN_CHECK(read_exactly(from, at, std::span(chunk).first(n)));
    QARN_CHECK(write_all(to, std::span(chunk).first(n)));
    at += n;
  }
  return {};
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The part, removed unless it took the recording's place.
class Part {
 public:
  explicit Part(std::filesystem::path path) : path_(std::move(path)) {}
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;
  ~Part() {
    if (!placed_) ::unlink(path_.c_str());
  }
  const std::filesystem::path& path() const { return path_; }
  void placed() { placed_ = true; }

 private:
  std::filesystem::path path_;
  bool placed_ = false;
};

Result<void> sync_folder(const std::filesystem::path& folder) {
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return errno_failure();
  return {};
}

}  // namespace

Result<bool> has_seek_table(const std::filesystem::path& path) {
  Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return errno_failure();
  return QARN_TRY(read_metadata(in.get())).seek_table;
}

Result<SeekTable> add_seek_table(const std::filesystem::path& path) {
  Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return errno_failure();
  struct stat before {};
  if (::fstat(in.get(), &before) != 0) return errno_failure();
  const Metadata m = QARN_TRY(read_metadata(in.get()));
  if (m.seek_table) return SeekTable::AlreadyThere;
  const SeekPoints points = QARN_TRY(scan_frames(in.get(), m));

  Part part(path.native() + std::string(kPartSuffix));
  Fd out(::open(part.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.get() < 0) return errno_failure();
  if (::fchmod(out.get(), before.st_mode & 07777) != 0) return errno_failure();
  QARN_CHECK(write_all(out.get(), new_metadata(m, points.points())));
  QARN_CHECK(copy_range(in.get(), m.frames_at, static_cast<std::uint64_t>(before.st_size), out.get()));
  if (::fsync(out.get()) != 0 || !out.close()) return errno_failure();

  // Written to or replaced meanwhile (a track encoded again), the recording
  // is no longer what the part copied.
  struct stat now {};
  struct stat named {};
  if (::fstat(in.get(), &now) != 0 || ::stat(path.c_str(), &named) != 0) return errno_failure();
  if (!same_file(before, now) || !same_file(before, named)) {
    return std::unexpected(Error::io("the recording changed while its seek table was made"));
  }
  if (::rename(part.path().c_str(), path.c_str()) != 0) return errno_failure();
  part.placed();
  QARN_CHECK(sync_folder(path.parent_path()));
  return SeekTable::Added;
}

}  // namespace qarn_audio::flac
