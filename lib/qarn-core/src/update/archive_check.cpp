#include "qarn_core/update/archive_check.hpp"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qarn_core::update {

qarn_support::Result<void, UpdateError> verify_reader(std::istream& reader, const Feed& feed) {
  using Failure = std::unexpected<UpdateError>;
  constexpr std::size_t kPiece = 65536;
  std::vector<char> buffer(kPiece, 0);
  crypto_hash_sha256_state digest;
  crypto_hash_sha256_init(&digest);
  std::uint64_t total = 0;
  while (true) {
    errno = 0;
    reader.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(reader.gcount());
    if (reader.bad()) return Failure(UpdateError::unreadable(errno != 0 ? std::strerror(errno) : "read failed"));
    if (got > 0) {
      crypto_hash_sha256_update(&digest, reinterpret_cast<const unsigned char*>(buffer.data()), got);
      total += got;
      if (total > feed.size) return Failure(UpdateError::wrong_size(feed.size, total));
    }
    if (reader.eof() || got == 0) break;
  }
  if (total != feed.size) return Failure(UpdateError::wrong_size(feed.size, total));
  unsigned char raw[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&digest, raw);
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  if (feed.sha256 != hex) return Failure(UpdateError::wrong_digest());
  return {};
}

}  // namespace qarn_core::update
