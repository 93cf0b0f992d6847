// Reading the small files of a bundle (Info.plist, the signature and its manifest) whole, with a limit, so that a
// huge or endless file is refused instead of read into memory.
#include "updater/read_limited.hpp"

#include "qarn_support/files.hpp"

namespace corvane::updater {

qarn_support::Result<std::string, std::error_code> read_limited(const std::filesystem::path& path,
                                                                const ReadLimited& how) {
  auto bytes = qarn_support::read_regular_file(path, {.max_bytes = how.limit, .follow_links = how.follow_link});
  if (bytes) return std::move(*bytes);
  // A folder is no file of the bundle either.
  if (bytes.error().code == std::errc::is_a_directory)
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  return std::unexpected(bytes.error().code);
}

}  // namespace corvane::updater
