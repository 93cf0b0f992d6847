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

#include <algorithm>
#include <array>
#include <atomic>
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
constexpr std::uint64_t kTotalSamplesMask = 0xF'FFFF'FFFFULL;
constexpr std::size_t kCopyBytes = 1 << 20;
// How much is read or written between handing the pages back to the
// kernel: the cache holds at most about this much of either file.
constexpr std::uint64_t kCacheBytes = 8 << 20;

void no_hook(const std::filesystem::path&) {}
std::atomic<BeforePlacing> before_placing{no_hook};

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

// Whether the file opens as a FLAC stream: a read that failed is told as
// such, anything else read is not a FLAC file.
Result<void> read_flac_marker(int fd) {
  std::array<std::uint8_t, 4> marker{};
  if (auto read = read_exactly(fd, 0, marker); !read || std::memcmp(marker.data(), "fLaC", 4) != 0) {
    if (!read && read.error().kind() == Error::Kind::Io) return std::unexpected(read.error());
    return std::unexpected(Error::unsupported("not a FLAC file"));
  }
  return {};
}

// What a seek needs of STREAMINFO (`info`, its content): the sample rate
// (20 bits), then past the channels and sample size the total samples (36).
struct StreamCounts {
  std::uint32_t sample_rate = 0;
  std::uint64_t total_samples = 0;
};
// Where the packed fields lie in STREAMINFO's content.
constexpr std::size_t kPackedAt = 10;

StreamCounts stream_counts(const std::uint8_t* info) {
  const std::uint64_t packed = big_endian(info + kPackedAt, 8);
  return {.sample_rate = static_cast<std::uint32_t>(packed >> 44), .total_samples = packed & kTotalSamplesMask};
}

// The marker and STREAMINFO, which every FLAC file opens with.
Result<std::array<std::uint8_t, kHeaderBytes>> read_stream_head(int fd) {
  QARN_CHECK(read_flac_marker(fd));
  std::array<std::uint8_t, kHeaderBytes> head{};
  QARN_CHECK(read_exactly(fd, 0, head));
  if ((head[4] & ~kLastBlock) != kStreamInfoType || big_endian(&head[5], 3) != kStreamInfoLength)
    return std::unexpected(Error::unsupported("a FLAC file whose first block is not STREAMINFO"));
  return head;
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
  QARN_CHECK(read_flac_marker(fd));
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
  const auto counts = stream_counts(info);
  m.sample_rate = counts.sample_rate;
  m.total_samples = counts.total_samples;
  m.frames_at = at;
  return m;
}

// Hands back to the kernel the pages of a file read or written in order,
// a stretch at a time: written pages are first sent to the disk (the
// stretch before the last is waited for, so the writes keep going).
class CacheDrop {
 public:
  CacheDrop(int fd, bool written) : fd_(fd), written_(written) {}

  void reached(std::uint64_t at) {
    if (at < dropped_ + 2 * kCacheBytes) return;
    const std::uint64_t until = at - kCacheBytes;
    if (written_) {
      (void)::sync_file_range(fd_, static_cast<off_t>(until), static_cast<off_t>(at - until), SYNC_FILE_RANGE_WRITE);
      (void)::sync_file_range(fd_, static_cast<off_t>(dropped_), static_cast<off_t>(until - dropped_),
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
    (void)::posix_fadvise(fd_, static_cast<off_t>(dropped_), static_cast<off_t>(until - dropped_),
                          POSIX_FADV_DONTNEED);
    dropped_ = until;
  }

  // Once the file is whole (and, written, synced).
  void all() {
    (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    dropped_ = 0;
  }

 private:
  int fd_;
  bool written_;
  std::uint64_t dropped_ = 0;
};

// libFLAC reads the file through these, from where it was opened; what it
// reads of the frames is written to the part as it goes, so the file is
// read once.
struct Reading {
  int fd;
  std::uint64_t frames_at;
  int copy_to;
  const GoOn* go_on;
  CacheDrop read_cache{fd, false};
  CacheDrop written_cache{copy_to, true};
  std::uint64_t at = 0;
  std::uint64_t copied = 0;
  bool damaged = false;
  bool stopped = false;
  std::string damage;
  std::optional<Error> copy_failed;

  bool copy(const std::uint8_t* bytes, std::size_t n) {
    const std::uint64_t from = std::max(at, frames_at);
    if (at + n <= from) return true;
    const std::size_t skip = static_cast<std::size_t>(from - at);
    if (auto written = write_all(copy_to, std::span(bytes + skip, n - skip)); !written) {
      copy_failed = written.error();
      return false;
    }
    copied += n - skip;
    written_cache.reached(copied);
    return true;
  }

  static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                            void* client) {
    auto* self = static_cast<Reading*>(client);
    if (*self->go_on && !(*self->go_on)()) {
      self->stopped = true;
      return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    for (;;) {
      const ssize_t n = ::pread(self->fd, buffer, *bytes, static_cast<off_t>(self->at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
      *bytes = static_cast<std::size_t>(n);
      if (!self->copy(buffer, *bytes)) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
      self->at += static_cast<std::uint64_t>(n);
      self->read_cache.reached(self->at);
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

// The points of the file's frames, each found and checked by libFLAC, the
// frames copied to `to` as they are read; the copy ends at the file's end.
Result<SeekPoints> scan_and_copy(int fd, const Metadata& m, std::uint64_t size, int to, Refused* refused,
                                 const GoOn& go_on) {
  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
  FLAC__StreamDecoder* d = decoder.get();
  if (!d) return std::unexpected(Error::decode("cannot create the FLAC decoder"));
  Reading reading{.fd = fd, .frames_at = m.frames_at, .copy_to = to, .go_on = &go_on};
  if (FLAC__stream_decoder_init_stream(d, Reading::read, nullptr, Reading::tell, nullptr, nullptr, Reading::write,
                                       nullptr, Reading::error, &reading) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    return std::unexpected(Error::decode("cannot start the FLAC decoder"));
  }
  std::uint64_t samples = 0;
  SeekPoints points(m.sample_rate, m.block_size == 0 ? 1 : m.block_size);
  // What a file cut short plays: as far as its frames go.
  const auto note_cut = [&] {
    if (!refused || m.sample_rate == 0 || samples >= m.total_samples) return;
    refused->playable_ms = samples * 1000 / m.sample_rate;
    refused->points.assign(points.points().begin(), points.points().end());
  };
  const auto stopped = [&]() -> std::unexpected<Error> {
    if (reading.copy_failed) return std::unexpected(*reading.copy_failed);
    if (reading.stopped) {
      if (refused) refused->stopped = true;
      return std::unexpected(Error::io("stopped before its seek table was made"));
    }
    // Frames that run to the file's end and stop short of what STREAMINFO
    // says: the file was cut.
    if (reading.at >= size) note_cut();
    return not_whole(reading.damaged ? reading.damage : FLAC__stream_decoder_get_resolved_state_string(d));
  };
  FLAC__uint64 start = 0;
  if (!FLAC__stream_decoder_process_until_end_of_metadata(d) || !FLAC__stream_decoder_get_decode_position(d, &start)) {
    return stopped();
  }
  if (start != m.frames_at) return not_whole("its frames do not follow its metadata");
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
  if (reading.copy_failed) return std::unexpected(*reading.copy_failed);
  if (m.total_samples == 0 || samples != m.total_samples) {
    note_cut();
    return not_whole(fmt::format("its frames hold {} samples, its STREAMINFO says {}", samples, m.total_samples));
  }
  // libFLAC stops reading at the stream's end; whatever follows (a tag
  // another program appended) is kept as it was.
  if (reading.at < size) {
    std::vector<std::uint8_t> chunk(kCopyBytes);
    for (std::uint64_t at = reading.at; at < size;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - at));
      QARN_CHECK(read_exactly(fd, at, std::span(chunk).first(n)));
      QARN_CHECK(write_all(to, std::span(chunk).first(n)));
      at += n;
    }
  }
  reading.read_cache.all();
  return points;
}

// The new file's start: "fLaC", the blocks as they were, the last of them
// no longer last, and the seek table after them, with room for as many
// points as the writer's own table (placeholders until the frames are
// read, so the frames can be copied behind it as they are scanned).
std::vector<std::uint8_t> new_metadata(const Metadata& m, std::span<const SeekPoint> points) {
  std::vector<std::uint8_t> out(4 + m.blocks.size() + 4 + kSeekPoints * kSeekPointBytes);
  std::memcpy(out.data(), "fLaC", 4);
  std::memcpy(out.data() + 4, m.blocks.data(), m.blocks.size());
  out[4 + m.last_header] &= ~kLastBlock;
  std::uint8_t* table = out.data() + 4 + m.blocks.size();
  table[0] = kLastBlock | kSeekTableType;
  put_big_endian(table + 1, kSeekPoints * kSeekPointBytes, 3);
  put_seek_points(table + 4, points, kSeekPoints);
  return out;
}

Result<void> write_all_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_failure();
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The part: made afresh by the pass (never a file or link found at its
// name), and removed unless it took the recording's place.
class Part {
 public:
  explicit Part(std::filesystem::path path) : path_(std::move(path)) {}
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;
  ~Part() {
    if (fd_ >= 0) ::close(fd_);
    if (made_ && !placed_) ::unlink(path_.c_str());
  }

  // A part an earlier pass left (a regular file) is removed first; a link,
  // a folder or anything else at the name is left as it is, and refused.
  Result<void> create(mode_t mode) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ >= 0) {
        made_ = true;
        if (::fstat(fd_, &made_as_) != 0 || ::fchmod(fd_, mode & 07777) != 0) return errno_failure();
        return {};
      }
      if (errno != EEXIST) return errno_failure();
      struct stat there {};
      if (::lstat(path_.c_str(), &there) != 0) {
        if (errno == ENOENT) continue;
        return errno_failure();
      }
      if (!S_ISREG(there.st_mode)) {
        return std::unexpected(Error::io(fmt::format("{} is in the way and is not a file a pass left", path_.string())));
      }
      if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return errno_failure();
    }
    return std::unexpected(Error::io(fmt::format("{} came back as it was removed", path_.string())));
  }

  int fd() const { return fd_; }

  Result<void> sync_and_close() {
    CacheDrop cache(fd_, true);
    const bool synced = ::fsync(fd_) == 0;
    if (synced) cache.all();
    if (!synced || ::close(std::exchange(fd_, -1)) != 0) return errno_failure();
    return {};
  }

  // Renamed over the recording, once it is still the file this pass made.
  Result<void> place_over(const std::filesystem::path& recording) {
    struct stat named {};
    if (::lstat(path_.c_str(), &named) != 0) return errno_failure();
    if (!S_ISREG(named.st_mode) || !same_inode(named, made_as_)) {
      return std::unexpected(Error::io(fmt::format("{} was replaced while it was written", path_.string())));
    }
    if (::rename(path_.c_str(), recording.c_str()) != 0) return errno_failure();
    placed_ = true;
    return {};
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  struct stat made_as_ {};
  bool made_ = false;
  bool placed_ = false;
};

Result<void> sync_folder(const std::filesystem::path& folder) {
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return errno_failure();
  return {};
}

}  // namespace

Result<bool> has_seek_table(const std::filesystem::path& path) {
  Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return errno_failure();
  return has_seek_table(in.get());
}

Result<bool> has_seek_table(int fd) { return QARN_TRY(read_metadata(fd)).seek_table; }

Result<SeekReach> seek_reach(int fd) {
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) return errno_failure();
  const auto size = static_cast<std::uint64_t>(facts.st_size);
  const auto head = QARN_TRY(read_stream_head(fd));
  const auto [sample_rate, total_samples] = stream_counts(head.data() + 8);
  std::vector<std::uint8_t> table;
  std::uint64_t at = kHeaderBytes;
  for (bool last = (head[4] & kLastBlock) != 0; !last;) {
    std::array<std::uint8_t, 4> header{};
    QARN_CHECK(read_exactly(fd, at, header));
    const std::uint8_t type = header[0] & ~kLastBlock;
    last = (header[0] & kLastBlock) != 0;
    const auto length = static_cast<std::size_t>(big_endian(&header[1], 3));
    if (type == kSeekTableType && table.empty()) {
      table.resize(length);
      QARN_CHECK(read_exactly(fd, at + 4, table));
    }
    at += 4 + length;
  }
  SeekReach reach{.seek_table = !table.empty()};
  if (table.empty() || sample_rate == 0) return reach;
  // Points in order of their samples, placeholders after them.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> before;
  const auto stretch = [&](std::uint64_t samples, std::uint64_t offset) {
    if (before && samples > before->first && offset > before->second && offset - before->second > reach.widest_bytes) {
      reach.widest_bytes = offset - before->second;
      reach.widest_seconds = static_cast<double>(samples - before->first) / sample_rate;
    }
    before = {samples, offset};
  };
  for (std::size_t point = 0; point + kSeekPointBytes <= table.size(); point += kSeekPointBytes) {
    const std::uint64_t samples = big_endian(&table[point], 8);
    if (samples == ~std::uint64_t{0}) break;
    stretch(samples, big_endian(&table[point + 8], 8));
  }
  if (total_samples > 0 && size > at) stretch(total_samples, size - at);
  return reach;
}

Result<std::optional<std::vector<std::uint8_t>>> start_as_played(int fd, std::uint64_t playable_ms,
                                                                  std::span<const SeekPoint> points) {
  const auto head = QARN_TRY(read_stream_head(fd));
  const auto [sample_rate, claimed] = stream_counts(head.data() + 8);
  const std::uint64_t held = playable_ms * sample_rate / 1000;
  if (claimed == 0 || held >= claimed || points.empty()) return std::nullopt;
  std::vector<std::uint8_t> start(kHeaderBytes + 4 + points.size() * kSeekPointBytes);
  std::copy(head.begin(), head.end(), start.begin());
  // The total samples' first byte holds the sample size's last bits too.
  std::uint8_t* packed = start.data() + 8 + kPackedAt;
  put_big_endian(packed, (big_endian(packed, 8) & ~kTotalSamplesMask) | held, 8);
  // The table goes right after STREAMINFO, the last block when it was.
  std::uint8_t* table = start.data() + kHeaderBytes;
  table[0] = (start[4] & kLastBlock) | kSeekTableType;
  start[4] &= ~kLastBlock;
  put_big_endian(table + 1, points.size() * kSeekPointBytes, 3);
  put_seek_points(table + 4, points, points.size());
  return start;
}

Result<SeekTable> add_seek_table(const std::filesystem::path& path, Refused* refused, const GoOn& go_on) {
  // Not blocking: a FIFO put at the name would hold the open until a
  // writer came.
  Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (in.get() < 0) return errno_failure();
  struct stat before {};
  if (::fstat(in.get(), &before) != 0) return errno_failure();
  if (!S_ISREG(before.st_mode)) return std::unexpected(Error::io("the recording is not a regular file"));
  const Metadata m = QARN_TRY(read_metadata(in.get()));
  if (m.seek_table) return SeekTable::AlreadyThere;
  (void)::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  Part part(path.native() + std::string(kPartSuffix));
  QARN_CHECK(part.create(before.st_mode));
  const auto placeholders = new_metadata(m, {});
  QARN_CHECK(write_all(part.fd(), placeholders));
  const SeekPoints points =
      QARN_TRY(scan_and_copy(in.get(), m, static_cast<std::uint64_t>(before.st_size), part.fd(), refused, go_on));
  QARN_CHECK(write_all_at(part.fd(), 0, new_metadata(m, points.points())));
  QARN_CHECK(part.sync_and_close());
  before_placing.load()(path);

  // Written to or replaced meanwhile (a track encoded again, a link put at
  // its name), the recording is no longer what the part copied.
  struct stat now {};
  struct stat named {};
  if (::fstat(in.get(), &now) != 0 || ::lstat(path.c_str(), &named) != 0) return errno_failure();
  if (!same_file(before, now) || !same_file(before, named)) {
    return std::unexpected(Error::io("the recording changed while its seek table was made"));
  }
  QARN_CHECK(part.place_over(path));
  QARN_CHECK(sync_folder(path.parent_path()));
  return SeekTable::Added;
}

BeforePlacing replace_before_placing(BeforePlacing hook) { return before_placing.exchange(hook ? hook : no_hook); }

}  // namespace qarn_audio::flac
