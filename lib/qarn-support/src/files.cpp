#include "qarn_support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace qarn_support {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::unexpected<FileError> failed(std::error_code code, const std::filesystem::path& path) {
  return std::unexpected(FileError{code, path});
}

// Writes all of `bytes` to `path`, opened with `flags`; the file is removed
// when anything fails, so no partial file stays behind.
Result<void, FileError> write_whole(const std::filesystem::path& path, std::string_view bytes, int flags,
                                           unsigned mode, bool sync) {
  const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return failed(last_error(), path);
  auto give_up = [&](std::error_code code) {
    ::unlink(path.c_str());
    return failed(code, path);
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto code = last_error();
      ::close(fd);
      return give_up(code);
    }
    written += static_cast<std::size_t>(n);
  }
  if (sync && ::fsync(fd) != 0) {
    const auto code = last_error();
    ::close(fd);
    return give_up(code);
  }
  if (::close(fd) != 0) return give_up(last_error());
  return {};
}

class ReadRefusalCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "qarn_support::read"; }
  std::string message(int value) const override {
    switch (static_cast<ReadRefusal>(value)) {
      case ReadRefusal::not_a_regular_file: return "not a regular file";
      case ReadRefusal::too_large: return "larger than its reader accepts";
    }
    return "refused";
  }
  // Callers that test for the system's conditions still see EINVAL and EFBIG.
  std::error_condition default_error_condition(int value) const noexcept override {
    return static_cast<ReadRefusal>(value) == ReadRefusal::too_large ? std::errc::file_too_large
                                                                      : std::errc::invalid_argument;
  }
};

// Closes a descriptor when its owner goes, however it goes.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Copies what `in` holds to `out`, to the end.
std::error_code copy_bytes(int in, int out) {
  std::vector<char> buffer(65536);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) return {};
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(out, buffer.data() + written, static_cast<std::size_t>(got - written));
      if (put < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      written += put;
    }
  }
}

}  // namespace

bool no_room(int system_errno) { return system_errno == ENOSPC || system_errno == EDQUOT; }

bool no_room(const std::error_code& error) {
  const bool from_system = error.category() == std::generic_category() || error.category() == std::system_category();
  return from_system && no_room(error.value());
}

Result<void, FileError> copy_new_file(const std::filesystem::path& source, const std::filesystem::path& target,
                                      const CopyOptions& options) {
  // Opened without waiting, so a named pipe in the source's place is refused
  // below instead of holding the copy until someone writes to it.
  const int source_flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (options.follow_source_link ? 0 : O_NOFOLLOW);
  OwnedFd in{::open(source.c_str(), source_flags)};
  if (in.fd < 0) return failed(last_error(), source);
  struct stat info {};
  if (::fstat(in.fd, &info) != 0) return failed(last_error(), source);
  if (!S_ISREG(info.st_mode)) return failed(std::make_error_code(std::errc::invalid_argument), source);

  OwnedFd out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode)};
  if (out.fd < 0) return failed(last_error(), target);
  std::error_code code = copy_bytes(in.fd, out.fd);
  // Set again, since the umask may have narrowed the mode the file was made with.
  if (!code && (::fchmod(out.fd, options.mode) != 0 || ::fsync(out.fd) != 0)) code = last_error();
  if (!code && ::close(std::exchange(out.fd, -1)) != 0) code = last_error();
  if (code) {
    ::unlink(target.c_str());
    return failed(code, target);
  }
  return {};
}

std::error_code make_error_code(ReadRefusal refusal) {
  static const ReadRefusalCategory category;
  return {static_cast<int>(refusal), category};
}

Result<std::string, FileError> read_regular_file(const std::filesystem::path& path, const ReadOptions& options) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
  // come; with it the open returns at once and the check below refuses it.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (options.follow_links ? 0 : O_NOFOLLOW);
  const OwnedFd file{::open(path.c_str(), flags)};
  if (file.fd < 0) return failed(last_error(), path);
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) return failed(last_error(), path);
  if (S_ISDIR(status.st_mode)) return failed(std::make_error_code(std::errc::is_a_directory), path);
  if (!S_ISREG(status.st_mode)) return failed(make_error_code(ReadRefusal::not_a_regular_file), path);

  std::string contents;
  if (status.st_size > 0) contents.reserve(static_cast<std::size_t>(
                              std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size), options.max_bytes)));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n == 0) return contents;
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(last_error(), path);
    }
    if (contents.size() + static_cast<std::size_t>(n) > options.max_bytes)
      return failed(make_error_code(ReadRefusal::too_large), path);
    contents.append(buffer, static_cast<std::size_t>(n));
  }
}

Result<void, FileError> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                                              unsigned mode) {
  // O_EXCL with O_CREAT already refuses a symbolic link; O_NOFOLLOW keeps
  // that so should the flags ever change.
  return write_whole(path, bytes, O_EXCL | O_NOFOLLOW, mode, true);
}

Result<void, FileError> replace_file(const std::filesystem::path& target,
                                            const std::filesystem::path& temporary, std::string_view bytes,
                                            const ReplaceOptions& options) {
  const int flags = options.reuse_temporary ? O_TRUNC : O_EXCL | O_NOFOLLOW;
  if (auto written = write_whole(temporary, bytes, flags, options.mode, options.sync); !written) return written;
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const auto code = last_error();
    ::unlink(temporary.c_str());
    return failed(code, target);
  }
  return {};
}

}  // namespace qarn_support
