// Reading the small files of a bundle (Info.plist, the signature and its
// manifest) whole, with a limit, so that a huge or endless file is refused
// instead of read into memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "qarn_support/result.hpp"

namespace corvane::updater {

struct ReadLimited {
  // Follow a link at the path itself (else a link fails with ELOOP).
  bool follow_link = false;
  std::size_t limit = 0;
};

// The file's bytes. Fails with EFBIG when it holds more than `limit` bytes,
// and with EINVAL when it is not a regular file.
qarn_support::Result<std::string, std::error_code> read_limited(const std::filesystem::path& path,
                                                                const ReadLimited& how);

}  // namespace corvane::updater
