// Checking a bundle's signature. The signature is checked before the
// manifest is compared, so an unsigned or foreign bundle is named as such
// rather than as changed; the manifest is then made afresh from the bundle
// on disk, never trusted from the signature folder alone.
#include "corvane/updater/bundle_signature.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "corvane/updater/file_handle.hpp"
#include "qarn_core/importer/hash.hpp"
#include "updater/read_limited.hpp"

namespace corvane::updater::mac {
namespace {

constexpr std::string_view kNotSigned = "it is not signed";
constexpr std::string_view kOtherSigner = "it is not signed by Brannick as Orvek";
constexpr std::string_view kChanged = "it was changed after it was signed";
constexpr std::size_t kSignatureFileLimit = 4096;
// Ten thousand entries with long paths stay far below this.
constexpr std::size_t kManifestLimit = 16 * 1024 * 1024;
constexpr std::size_t kHashPieceBytes = 65536;

Fault unreadable_signature(const std::error_code& error) {
  return Fault::trouble(fmt::format("its signature could not be checked ({})", error.message()));
}

qarn_support::Result<std::string, Fault> file_sha256(const std::filesystem::path& path) {
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.is_open()) return std::unexpected(unreadable_signature(std::error_code(errno, std::generic_category())));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> piece(kHashPieceBytes);
  for (;;) {
    const ssize_t got = ::read(file.get(), piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(unreadable_signature(std::error_code(errno, std::generic_category())));
    if (got == 0) break;
    crypto_hash_sha256_update(&state, piece.data(), static_cast<unsigned long long>(got));
  }
  std::array<std::uint8_t, 32> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return qarn_core::importer::hex(digest);
}

bool describable(std::string_view text) { return text.find_first_of("\t\n\r") == std::string_view::npos; }

qarn_support::Result<std::string, Fault> manifest_line(const std::filesystem::path& path, const std::string& relative) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    return std::unexpected(unreadable_signature(std::error_code(errno, std::generic_category())));
  if (S_ISDIR(info.st_mode)) return fmt::format("{}\tfolder\t-\t-\n", relative);
  if (S_ISLNK(info.st_mode)) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(path, error).string();
    if (error) return std::unexpected(unreadable_signature(error));
    if (!describable(target)) return std::unexpected(Fault::reject(std::string(kChanged)));
    return fmt::format("{}\tlink\t-\t{}\n", relative, target);
  }
  if (!S_ISREG(info.st_mode)) return std::unexpected(Fault::reject(std::string(kChanged)));
  auto digest = QARN_TRY(file_sha256(path));
  return fmt::format("{}\tfile\t{:04o}\t{}\n", relative, info.st_mode & 07777, digest);
}

}  // namespace

qarn_support::Result<SigningKey, std::string> parse_signing_key(std::string_view hex) {
  if (hex.empty()) return std::unexpected(std::string("no signing key is built into this program"));
  SigningKey key{};
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &length, &end) != 0 ||
      length != key.size() || end != hex.data() + hex.size())
    return std::unexpected(std::string("the built-in signing key is not 64 hexadecimal digits"));
  return key;
}

qarn_support::Result<std::string, Fault> bundle_manifest(const std::filesystem::path& bundle) {
  const auto signature_folder = bundle / kSignatureFolder;
  std::vector<std::pair<std::string, std::filesystem::path>> entries;
  std::error_code error;
  std::filesystem::recursive_directory_iterator walk(bundle, error);
  for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
    const auto& path = walk->path();
    if (path == signature_folder) {
      walk.disable_recursion_pending();
      continue;
    }
    auto relative = path.lexically_relative(bundle).string();
    if (!describable(relative)) return std::unexpected(Fault::reject(std::string(kChanged)));
    entries.emplace_back(std::move(relative), path);
  }
  if (error) return std::unexpected(unreadable_signature(error));
  std::sort(entries.begin(), entries.end());
  std::string manifest;
  for (const auto& [relative, path] : entries) manifest += QARN_TRY(manifest_line(path, relative));
  return manifest;
}

qarn_support::Result<void, Fault> check_signature(const std::filesystem::path& bundle, const SigningKey& key) {
  if (sodium_init() < 0)
    return std::unexpected(Fault::trouble("its signature could not be checked (no crypto library)"));
  const auto folder = bundle / kSignatureFolder;
  auto signature_text = read_limited(folder / kSignatureFile, {.limit = kSignatureFileLimit});
  auto signed_manifest = read_limited(folder / kManifestFile, {.limit = kManifestLimit});
  for (const auto* read : {&signature_text, &signed_manifest}) {
    if (*read) continue;
    const auto code = read->error();
    if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory)
      return std::unexpected(Fault::reject(std::string(kNotSigned)));
    if (code == std::errc::too_many_symbolic_link_levels || code == std::errc::invalid_argument ||
        code == std::errc::file_too_large)
      return std::unexpected(Fault::reject(std::string(kChanged)));
    return std::unexpected(unreadable_signature(code));
  }

  // "{signer key} {signature}", with or without a final line break.
  std::string_view line = *signature_text;
  if (line.ends_with('\n')) line.remove_suffix(1);
  SigningKey signer{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::size_t signer_length = 0, signature_length = 0;
  const char* signer_end = nullptr;
  const char* signature_end = nullptr;
  const auto space = line.find(' ');
  if (space == std::string_view::npos ||
      sodium_hex2bin(signer.data(), signer.size(), line.data(), space, nullptr, &signer_length, &signer_end) != 0 ||
      signer_length != signer.size() ||
      sodium_hex2bin(signature.data(), signature.size(), line.data() + space + 1, line.size() - space - 1, nullptr,
                     &signature_length, &signature_end) != 0 ||
      signature_length != signature.size() || signature_end != line.data() + line.size())
    return std::unexpected(Fault::reject(std::string(kChanged)));

  const auto* message = reinterpret_cast<const unsigned char*>(signed_manifest->data());
  const auto message_length = static_cast<unsigned long long>(signed_manifest->size());
  if (crypto_sign_verify_detached(signature.data(), message, message_length, key.data()) != 0) {
    // A signature that holds for the key it names is someone else's.
    const bool by_other =
        signer != key && crypto_sign_verify_detached(signature.data(), message, message_length, signer.data()) == 0;
    return std::unexpected(Fault::reject(std::string(by_other ? kOtherSigner : kChanged)));
  }
  auto manifest = QARN_TRY(bundle_manifest(bundle));
  if (manifest != *signed_manifest) return std::unexpected(Fault::reject(std::string(kChanged)));
  return {};
}

}  // namespace corvane::updater::mac
