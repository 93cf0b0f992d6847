#include "qarn_support/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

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
