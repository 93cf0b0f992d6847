#include "qarn_core/keys/keystore.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/core.h>

#include "keys/private_file.hpp"
#include "qarn_support/files.hpp"

namespace qarn_core {
namespace {

// Zeroes a buffer of key bytes when it goes, whichever way the function ends.
template <class Buffer>
struct ZeroOnExit {
  Buffer& buffer;
  ~ZeroOnExit() { sodium_memzero(buffer.data(), buffer.size()); }
};
template <class Buffer>
ZeroOnExit(Buffer&) -> ZeroOnExit<Buffer>;

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Group or others reaching a key (through its file or its folder) means it is
// no longer the device's secret: refused with how to fix it.
std::optional<Error> readable_by_others(const std::filesystem::path& path, mode_t mode, std::string_view fix) {
  if ((mode & 077) == 0) return std::nullopt;
  return Error::key(
      fmt::format("{} is readable by group or other (mode {:o}); run chmod {} on it", path.string(), mode & 0777, fix));
}

}  // namespace

std::string_view key_kind_text(KeyKind kind) {
  switch (kind) {
    case KeyKind::Voiceprints: return "voiceprints";
    case KeyKind::Sync: return "sync";
    case KeyKind::Secrets: return "secrets";
    case KeyKind::SyncDevice: return "sync-device";
  }
  return "unknown";
}

Key::Key(std::span<const std::uint8_t, kKeyBytes> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}
Key::Key(const Key& other) : bytes_(other.bytes_) {}
Key& Key::operator=(const Key& other) {
  bytes_ = other.bytes_;
  return *this;
}
Key::~Key() { sodium_memzero(bytes_.data(), bytes_.size()); }

bool operator==(const Key& a, const Key& b) { return sodium_memcmp(a.bytes_.data(), b.bytes_.data(), kKeyBytes) == 0; }

KeyStore::KeyStore(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

std::filesystem::path KeyStore::keys_dir() const { return data_dir_ / kKeysFolder; }

std::filesystem::path KeyStore::key_path(KeyKind kind) const {
  return keys_dir() / (std::string(key_kind_text(kind)) + ".key");
}

Result<void> KeyStore::refuse_shared_folder() const {
  const auto folder = keys_dir();
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fail(Error::io(private_file::last_errno(), folder.string()));
  }
  // Others who can list and read the folder reach every key in it, whatever
  // the files' own modes say.
  if (auto shared = readable_by_others(folder, st.st_mode, "700")) return fail(std::move(*shared));
  return {};
}

Result<Key> KeyStore::read_key(KeyKind kind) const {
  QARN_CHECK(refuse_shared_folder());
  auto path = key_path(kind);
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return fail(Error::io(private_file::last_errno(), path.string()));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail(Error::io(private_file::last_errno(), path.string()));
  // A key others can read is no longer the device's secret; refuse it before
  // reading a byte, and say how to fix it.
  if (auto shared = readable_by_others(path, st.st_mode, "600")) return fail(std::move(*shared));
  // One byte more than a key tells a long file from a good one without
  // reading all of it.
  auto bytes = private_file::read_up_to(file.fd, kKeyBytes + 1);
  if (!bytes) return fail(Error::io(bytes.error().io_code(), path.string()));
  ZeroOnExit zero{*bytes};
  if (bytes->size() != kKeyBytes)
    return fail(Error::key(fmt::format("the {} key file has the wrong length", key_kind_text(kind))));
  return Key(std::span<const std::uint8_t, kKeyBytes>(bytes->data(), kKeyBytes));
}

Result<Key> KeyStore::load_or_create(KeyKind kind) const {
  auto existing = read_key(kind);
  if (existing || !existing.error().is(Error::Kind::Io) || existing.error().io_code() != std::errc::no_such_file_or_directory)
    return existing;

  QARN_CHECK(private_file::create_folders(keys_dir()));
  std::array<std::uint8_t, kKeyBytes> fresh{};
  ZeroOnExit zero{fresh};
  private_file::random_fill(fresh);

  auto tmp = private_file::temp_path(keys_dir(), key_kind_text(kind));
  QARN_CHECK(qarn_support::write_new_file(tmp, fresh, qarn_support::kPrivateFileMode));
  auto path = key_path(kind);
  // link() refuses an existing name where rename() would replace it: of two
  // processes creating the key at once, exactly one wins and the other reads
  // the winner's key.
  int linked = ::link(tmp.c_str(), path.c_str());
  auto link_error = private_file::last_errno();
  ::unlink(tmp.c_str());
  if (linked == 0) return Key(fresh);
  if (link_error == std::errc::file_exists) return read_key(kind);
  return fail(Error::io(link_error, path.string()));
}

Result<std::optional<Key>> KeyStore::load(KeyKind kind) const {
  auto existing = read_key(kind);
  if (existing) return std::optional<Key>(std::move(*existing));
  if (existing.error().is(Error::Kind::Io) && existing.error().io_code() == std::errc::no_such_file_or_directory)
    return std::optional<Key>();
  return fail(std::move(existing).error());
}

Result<void> KeyStore::replace(KeyKind kind, std::span<const std::uint8_t, kKeyBytes> bytes) const {
  QARN_CHECK(private_file::create_folders(keys_dir()));
  const auto tmp = private_file::temp_path(keys_dir(), key_kind_text(kind));
  QARN_CHECK(qarn_support::replace_file(key_path(kind), tmp, bytes, {.mode = qarn_support::kPrivateFileMode}));
  return {};
}

Result<bool> KeyStore::remove(KeyKind kind) const {
  auto path = key_path(kind);
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  return fail(Error::io(private_file::last_errno(), path.string()));
}

}  // namespace qarn_core
