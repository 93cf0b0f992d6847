#include "qarn_core/keys/secrets.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/core.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "keys/private_file.hpp"
#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_support/files.hpp"

namespace qarn_core {

namespace secrets {
namespace {

constexpr std::size_t kMaxNameBytes = 200;
using seal::kNonceBytes;

// Bound into every sealing together with the secret's name, so a file copied
// under another name does not open. Every stored secret depends on this text:
// it must never change.
constexpr std::string_view kSealLabel = "corvane.secret.v1:";

constexpr const char* kNameSentence = "A secret name may use only letters, digits, dot, dash and underscore.";

SecretError bad_name() { return {SecretError::Kind::BadName, kNameSentence}; }

SecretError file_failed(std::string_view verb, std::error_code ec) {
  return {SecretError::Kind::FileFailed, fmt::format("Could not {} the secret: {}.", verb, ec.message())};
}

SecretError unreadable(std::string_view name) {
  return {SecretError::Kind::Unreadable, fmt::format("The saved secret {} could not be opened. Save it again.", name)};
}

std::filesystem::path secrets_dir(const std::filesystem::path& data_dir) { return data_dir / kSecretsFolder; }

std::filesystem::path secret_path(const std::filesystem::path& data_dir, std::string_view name) {
  return secrets_dir(data_dir) / (std::string(name) + ".secret");
}

std::vector<std::uint8_t> associated_data(std::string_view name) {
  std::vector<std::uint8_t> out(kSealLabel.size() + name.size());
  std::memcpy(out.data(), kSealLabel.data(), kSealLabel.size());
  std::memcpy(out.data() + kSealLabel.size(), name.data(), name.size());
  return out;
}

SecretError key_unusable(const Error& error) {
  return {SecretError::Kind::KeyUnusable, fmt::format("The secrets key could not be used: {}.", error.message())};
}

SecretResult<Key> secrets_key(const std::filesystem::path& data_dir) {
  auto key = KeyStore(data_dir).load_or_create(KeyKind::Secrets);
  if (!key) return std::unexpected(key_unusable(key.error()));
  return std::move(*key);
}

// The file's bytes; none when there is no file.
SecretResult<std::optional<std::vector<std::uint8_t>>> read_sealed(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(file_failed("read", private_file::last_errno()));
  }
  auto bytes = private_file::read_up_to(fd, SIZE_MAX);
  ::close(fd);
  if (!bytes) return std::unexpected(file_failed("read", bytes.error().io_code()));
  return std::move(*bytes);
}

}  // namespace

bool is_valid_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

SecretResult<std::optional<Secret>> get(const std::filesystem::path& data_dir, std::string_view name) {
  if (!is_valid_name(name)) return std::unexpected(bad_name());
  auto sealed = read_sealed(secret_path(data_dir, name));
  if (!sealed) return std::unexpected(std::move(sealed).error());
  if (!*sealed) return std::optional<Secret>{};
  const auto& file = **sealed;
  // A file too short for its tag is left to the opening below, after the key.
  if (file.size() < kNonceBytes) return std::unexpected(unreadable(name));

  // Reading never makes a secrets key: a new key could not open the file
  // anyway, and a folder being removed must not come back as a fresh key.
  auto key = KeyStore(data_dir).load(KeyKind::Secrets);
  if (!key) return std::unexpected(key_unusable(key.error()));
  if (!*key) return std::unexpected(unreadable(name));
  // A secret file is the nonce followed by the ciphertext.
  auto plain = seal::open(**key, associated_data(name), std::span(file).first(kNonceBytes),
                          std::span(file).subspan(kNonceBytes));
  if (!plain || !is_valid_utf8(plain->text())) return std::unexpected(unreadable(name));
  return plain;
}

SecretResult<> set(const std::filesystem::path& data_dir, std::string_view name, std::string_view text) {
  if (!is_valid_name(name)) return std::unexpected(bad_name());
  auto key = secrets_key(data_dir);
  if (!key) return std::unexpected(std::move(key).error());

  auto sealing = seal::seal(*key, associated_data(name),
                            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!sealing)
    return std::unexpected(SecretError(SecretError::Kind::SealFailed, "The secret could not be encrypted."));
  std::vector<std::uint8_t> sealed = std::move(sealing->nonce);
  sealed.insert(sealed.end(), sealing->ciphertext.begin(), sealing->ciphertext.end());

  auto folder_made = private_file::create_folders(secrets_dir(data_dir));
  if (!folder_made) return std::unexpected(file_failed("store", folder_made.error().io_code()));
  const auto tmp = private_file::temp_path(secrets_dir(data_dir), name);
  auto stored = qarn_support::replace_file(secret_path(data_dir, name), tmp, sealed,
                                           {.mode = qarn_support::kPrivateFileMode});
  if (!stored) return std::unexpected(file_failed("store", stored.error().code));
  return {};
}

SecretResult<bool> remove(const std::filesystem::path& data_dir, std::string_view name) {
  if (!is_valid_name(name)) return std::unexpected(bad_name());
  auto path = secret_path(data_dir, name);
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(file_failed("delete", private_file::last_errno()));
}

std::string api_key_name(std::string_view provider) {
  std::string lowered;
  icu::UnicodeString::fromUTF8(icu::StringPiece(provider.data(), static_cast<int32_t>(provider.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lowered);
  std::string out = "api-key-";
  for (unsigned char c : lowered) out += fmt::format("{:02x}", c);
  return out;
}

}  // namespace secrets
}  // namespace qarn_core
