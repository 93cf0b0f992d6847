#include "qarn_core/importer/hash.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "importer/sha256.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core::importer {
namespace {

constexpr std::string_view kSamplePrefix{"sampled\0", 8};

struct Fd {
  int fd;
  ~Fd() { ::close(fd); }
};

Error os_error(const std::filesystem::path& path) { return Error::io({errno, std::generic_category()}, path.string()); }

Result<int> open_for_reading(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error(path));
  return fd;
}

// Exactly `buffer.size()` bytes from `offset`; a file that ends first fails.
Result<void> read_exact_at(int fd, std::string& buffer, std::uint64_t offset, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error(path));
    if (n == 0) return fail(Error::io_message(path.string() + ": the file is shorter than it was"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

template <std::size_t N, class Number>
std::string_view little_endian(Number value, char (&out)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    out[i] = static_cast<char>(static_cast<std::uint8_t>(value & 0xff));
    value >>= 8;
  }
  return {out, N};
}

}  // namespace

Sha256::Sha256() {
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  crypto_hash_sha256_init(&state_);
}

Sha256& Sha256::update(std::string_view bytes) {
  crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return *this;
}

std::string Sha256::hex_digest() {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state_, digest.data());
  return hex(digest);
}

std::string hex(const std::array<std::uint8_t, 32>& digest) {
  char text[2 * 32 + 1];
  sodium_bin2hex(text, sizeof text, digest.data(), digest.size());
  return std::string(text, 2 * 32);
}

std::string sha_hex(std::string_view bytes) { return Sha256().update(bytes).hex_digest(); }

std::string short_id(const std::filesystem::path& path) {
  return sha_hex(qarn_support::lossy_utf8(path.native(), qarn_support::Replacement::maximal_subpart)).substr(0, 16);
}

Result<std::string> sample_hash(const std::filesystem::path& path, const FileStamp& stamp) {
  const std::uint64_t n = std::min(stamp.size, kSampleWindowBytes);
  char size_bytes[8], mtime_bytes[16];
  Sha256 sha;
  sha.update(kSamplePrefix);
  sha.update(little_endian(stamp.size, size_bytes));
  sha.update(little_endian(stamp.mtime_ns, mtime_bytes));

  const int fd = QARN_TRY(open_for_reading(path));
  Fd file{fd};
  std::string window(n, '\0');
  QARN_CHECK(read_exact_at(file.fd, window, 0, path));
  sha.update(window);
  QARN_CHECK(read_exact_at(file.fd, window, stamp.size - n, path));
  sha.update(window);
  return sha.hex_digest();
}

Result<std::string> audio_hash(const std::filesystem::path& path, const FileStamp& stamp,
                               std::uint64_t max_hash_bytes) {
  if (stamp.size > max_hash_bytes) return sample_hash(path, stamp);
  const int fd = QARN_TRY(open_for_reading(path));
  Fd file{fd};
  Sha256 sha;
  // One block reused to the end, so memory does not grow with the file.
  auto block = std::make_unique<char[]>(kHashBlockBytes);
  for (;;) {
    ssize_t n = ::read(file.fd, block.get(), kHashBlockBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error(path));
    if (n == 0) break;
    sha.update({block.get(), static_cast<std::size_t>(n)});
  }
  return sha.hex_digest();
}

}  // namespace qarn_core::importer
