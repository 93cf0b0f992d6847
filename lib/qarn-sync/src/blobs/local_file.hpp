// A recording file opened for reading by the upload: its size and exact
// reads at an offset, with the failures the upload tells apart (a missing
// file, anything else).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace qarn_sync::blobs {

class LocalFile {
 public:
  enum class Opened { Ok, Missing, Failed };

  explicit LocalFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    opened_ = fd_ >= 0 ? Opened::Ok : errno == ENOENT ? Opened::Missing : Opened::Failed;
  }
  ~LocalFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  Opened opened() const { return opened_; }

  std::optional<std::uint64_t> size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }

  // Fills `into` from `offset`; false on a read failure or an early end.
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> into) const {
    std::size_t got = 0;
    while (got < into.size()) {
      const auto n = ::pread(fd_, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Up to `into.size()` bytes from the current position; none on failure.
  std::optional<std::size_t> read_some(std::span<std::uint8_t> into) const {
    for (;;) {
      const auto n = ::read(fd_, into.data(), into.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      return static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
  Opened opened_;
};

}  // namespace qarn_sync::blobs
