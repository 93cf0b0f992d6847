// Reading a recording once before its upload: the digests of the plain file
// and of all its sealed parts, its size and part count. Only one part is in
// memory at a time, and a hold of the gate stops the reading between parts.
#include <sodium.h>

#include <vector>

#include "blobs/local_file.hpp"
#include "qarn_sync/blob_jobs.hpp"
#include "qarn_sync/crypto.hpp"

namespace qarn_sync::blobs {
namespace {

constexpr std::size_t kHashBlockBytes = 1'048'576;
// The whole-file digest looks at the gate before every eighth block.
constexpr std::size_t kHashBlocksBetweenChecks = 8;

class Sha256 {
 public:
  Sha256() {
    static const bool sodium_ready = sodium_init() >= 0;
    (void)sodium_ready;
    crypto_hash_sha256_init(&state_);
  }
  void add(std::span<const std::uint8_t> bytes) { crypto_hash_sha256_update(&state_, bytes.data(), bytes.size()); }
  std::string hex_digest() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state_, digest);
    return hex(digest);
  }

 private:
  crypto_hash_sha256_state state_{};
};

}  // namespace

Step<Prepared> prepare_file(const qarn_core::Key& key, const std::filesystem::path& path, std::string_view blob_id,
                            std::uint64_t part_bytes, const Halt& halt) {
  if (halt.holds()) return std::unexpected(Stop::held());
  const LocalFile file(path);
  if (file.opened() == LocalFile::Opened::Missing) return std::unexpected(Stop::fail(kRecordingGone));
  if (file.opened() != LocalFile::Opened::Ok) return std::unexpected(Stop::file_trouble());
  const auto size = file.size();
  if (!size) return std::unexpected(Stop::file_trouble());
  if (*size == 0) return std::unexpected(Stop::fail(kRecordingEmpty));
  const auto parts = part_count(*size, part_bytes);
  if (parts > kMaxParts) return std::unexpected(Stop::fail(kRecordingTooLarge));

  Sha256 plain_digest;
  Sha256 sealed_digest;
  std::uint64_t sealed_bytes = 0;
  std::vector<std::uint8_t> plain;
  for (std::uint64_t index = 0; index < parts; ++index) {
    if (halt.holds()) return std::unexpected(Stop::held());
    plain.resize(part_len(*size, part_bytes, index));
    if (!file.read_at(index * part_bytes, plain)) return std::unexpected(Stop::file_trouble());
    plain_digest.add(plain);
    const auto sealed = seal_part(key, blob_id, index, plain);
    sealed_digest.add(sealed);
    sealed_bytes += sealed.size();
  }
  return Prepared{.plain_sha256 = plain_digest.hex_digest(),
                  .sealed_sha256 = sealed_digest.hex_digest(),
                  .plain_bytes = *size,
                  .parts = parts,
                  .sealed_bytes = sealed_bytes};
}

Step<std::string> hash_file(const std::filesystem::path& path, const Halt& halt) {
  const LocalFile file(path);
  if (file.opened() != LocalFile::Opened::Ok) return std::unexpected(Stop::file_trouble());
  Sha256 digest;
  std::vector<std::uint8_t> block(kHashBlockBytes);
  for (std::size_t reads = 0;; ++reads) {
    if (reads % kHashBlocksBetweenChecks == 0 && halt.holds()) return std::unexpected(Stop::held());
    const auto got = file.read_some(block);
    if (!got) return std::unexpected(Stop::file_trouble());
    if (*got == 0) break;
    digest.add(std::span(block).first(*got));
  }
  return digest.hex_digest();
}

}  // namespace qarn_sync::blobs
