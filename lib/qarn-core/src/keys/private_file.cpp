#include "keys/private_file.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "qarn_core/library/ulid.hpp"

namespace qarn_core::private_file {

std::error_code last_errno() { return {errno, std::generic_category()}; }

Result<void> create_folders(const std::filesystem::path& folder) {
  // std::filesystem::create_directories would use 0777 less the umask; each
  // component is made here so that every folder it creates is private.
  std::filesystem::path current;
  for (const auto& part : folder) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return fail(Error::io(last_errno(), current.string()));
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return fail(Error::io(ec ? ec : std::make_error_code(std::errc::not_a_directory), folder.string()));
  return {};
}

std::filesystem::path temp_path(const std::filesystem::path& folder, std::string_view stem) {
  std::string name = ".";
  name += stem;
  name += ".";
  name += new_id();
  name += ".tmp";
  return folder / name;
}

Result<std::vector<std::uint8_t>> read_up_to(int fd, std::size_t limit) {
  // Reads in steps of at most 64 KiB. A limit below that fills one buffer that
  // never moves, so a caller that zeroes the result (key bytes) has zeroed
  // every copy.
  constexpr std::size_t kStep = 64 * 1024;
  std::vector<std::uint8_t> out;
  std::size_t got = 0;
  for (;;) {
    std::size_t want = std::min(limit - got, kStep);
    if (want == 0) break;
    out.resize(got + want);
    ssize_t n = ::read(fd, out.data() + got, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto ec = last_errno();
      sodium_memzero(out.data(), out.size());
      return fail(Error::io(ec));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

void random_fill(std::span<std::uint8_t> out) {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  randombytes_buf(out.data(), out.size());
}

}  // namespace qarn_core::private_file
