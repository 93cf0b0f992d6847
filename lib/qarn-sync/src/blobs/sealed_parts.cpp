// The sealed part: the unit in which a recording is stored on the relay or
// in the sync folder. Its nonce is derived from the part itself, so sealing
// the same part again gives the same bytes: a resumed or repeated upload
// writes exactly what is already stored, and the sealed digest taken when
// the file was prepared stays valid.
#include <sodium.h>

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/core.h>

#include "blobs/local_file.hpp"
#include "qarn_sync/blob_jobs.hpp"
#include "qarn_sync/crypto.hpp"

namespace qarn_sync::blobs {
namespace {

// Names the derivation; the trailing number changes with it. It must stay
// the same across versions so that resumed uploads seal as before.
constexpr std::string_view kPartNonceLabel = "corvane-blob-nonce1";
static_assert(kPartNonceLabel.size() == 19);

std::array<std::uint8_t, crypto::kNonceBytes> part_nonce(const qarn_core::Key& key, std::string_view blob_id,
                                                         std::uint64_t index, std::span<const std::uint8_t> plain) {
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  unsigned char plain_digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(plain_digest, plain.data(), plain.size());
  const auto index32 = static_cast<std::uint32_t>(std::min<std::uint64_t>(index, std::numeric_limits<std::uint32_t>::max()));
  const unsigned char index_bytes[4] = {static_cast<unsigned char>(index32 >> 24),
                                        static_cast<unsigned char>(index32 >> 16),
                                        static_cast<unsigned char>(index32 >> 8), static_cast<unsigned char>(index32)};
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(kPartNonceLabel.data()),
                            kPartNonceLabel.size());
  crypto_hash_sha256_update(&state, key.bytes().data(), key.bytes().size());
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(blob_id.data()), blob_id.size());
  crypto_hash_sha256_update(&state, index_bytes, sizeof index_bytes);
  crypto_hash_sha256_update(&state, plain_digest, sizeof plain_digest);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  sodium_memzero(&state, sizeof state);
  std::array<std::uint8_t, crypto::kNonceBytes> nonce{};
  std::copy_n(digest, nonce.size(), nonce.begin());
  return nonce;
}

}  // namespace

std::uint64_t part_count(std::uint64_t size, std::uint64_t part_bytes) {
  if (part_bytes == 0) return 1;
  return std::max<std::uint64_t>(1, size / part_bytes + (size % part_bytes != 0 ? 1 : 0));
}

std::uint64_t part_len(std::uint64_t size, std::uint64_t part_bytes, std::uint64_t index) {
  // index * part_bytes may pass the largest value only far beyond the file.
  if (part_bytes != 0 && index > size / part_bytes) return 0;
  const auto offset = index * part_bytes;
  return offset >= size ? 0 : std::min(part_bytes, size - offset);
}

std::string part_aad(std::string_view blob_id, std::uint64_t index) { return fmt::format("{}/{}", blob_id, index); }

std::vector<std::uint8_t> seal_part(const qarn_core::Key& key, std::string_view blob_id, std::uint64_t index,
                                    std::span<const std::uint8_t> plain) {
  const auto nonce = part_nonce(key, blob_id, index, plain);
  const auto aad = part_aad(blob_id, index);
  return crypto::seal_with_nonce(key, nonce, plain, crypto::bytes_of(aad));
}

Step<std::vector<std::uint8_t>> read_sealed_part(const qarn_core::Key& key, const std::filesystem::path& path,
                                                 std::string_view blob_id, std::uint64_t index,
                                                 std::uint64_t part_bytes, std::uint64_t expected_size) {
  const LocalFile file(path);
  if (file.opened() == LocalFile::Opened::Missing) return std::unexpected(Stop::fail(kRecordingGone));
  if (file.opened() != LocalFile::Opened::Ok) return std::unexpected(Stop::file_trouble());
  const auto size = file.size();
  if (!size) return std::unexpected(Stop::file_trouble());
  if (*size != expected_size) return std::unexpected(Stop::changed());
  std::vector<std::uint8_t> plain(part_len(*size, part_bytes, index));
  if (!file.read_at(index * part_bytes, plain)) return std::unexpected(Stop::file_trouble());
  return seal_part(key, blob_id, index, plain);
}

}  // namespace qarn_sync::blobs
