#include "qarn_core/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "qarn_core/ulid.hpp"

namespace qarn_core {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view contents, unsigned mode) {
  // A unique temporary name, so two writers never share one temporary file.
  std::filesystem::path tmp = target;
  tmp += ".tmp-" + new_id();
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail(Error::io(last_error(), tmp.string()));
  std::size_t written = 0;
  while (written < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto ec = last_error();
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail(Error::io(ec, tmp.string()));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    auto ec = last_error();
    ::unlink(tmp.c_str());
    return fail(Error::io(ec, tmp.string()));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    auto ec = last_error();
    ::unlink(tmp.c_str());
    return fail(Error::io(ec, target.string()));
  }
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  // POSIX reads rather than a stream: a stream opens a folder without complaint
  // and then reads it as an empty file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error::io(last_error(), path.string()));
  std::string contents;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      auto ec = last_error();
      ::close(fd);
      return fail(Error::io(ec, path.string()));
    }
    contents.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return contents;
}

}  // namespace qarn_core
