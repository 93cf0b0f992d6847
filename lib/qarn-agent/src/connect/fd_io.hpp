// Writing through a raw descriptor, for the configuration files the app
// creates with exact permission bits (backups and temporary files).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace qarn_agent::connect {

inline std::error_code errno_code() { return {errno, std::generic_category()}; }

// Writes all of `bytes`; the error of the first failed write.
inline std::error_code write_all_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_code();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace qarn_agent::connect
