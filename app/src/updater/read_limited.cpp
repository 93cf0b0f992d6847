#include "updater/read_limited.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "corvane/updater/file_handle.hpp"

namespace corvane::updater {

qarn_support::Result<std::string, std::error_code> read_limited(const std::filesystem::path& path,
                                                                const ReadLimited& how) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (how.follow_link ? 0 : O_NOFOLLOW);
  FileHandle file(::open(path.c_str(), flags));
  if (!file.is_open()) return std::unexpected(std::error_code(errno, std::generic_category()));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > how.limit) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  }
}

}  // namespace corvane::updater
