// Named secrets (providers' API keys, sync secrets, the account token), kept
// out of every settings file: one sealed file per name in the data folder's
// `secrets` folder, readable only with the device's secrets key. Errors are
// whole sentences for the user and never hold a secret's text.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/keys/seal.hpp"
#include "qarn_support/result.hpp"

namespace qarn_core {

inline constexpr std::string_view kSecretsFolder = "secrets";

class SecretError {
 public:
  enum class Kind { BadName, KeyUnusable, SealFailed, FileFailed, Unreadable };

  SecretError(Kind kind, std::string sentence) : kind_(kind), sentence_(std::move(sentence)) {}

  Kind kind() const { return kind_; }
  // The sentence shown to the user.
  const std::string& message() const { return sentence_; }

 private:
  Kind kind_;
  std::string sentence_;
};

template <class T = void>
using SecretResult = qarn_support::Result<T, SecretError>;

namespace secrets {

// True for 1 to 200 bytes of ASCII letters, digits, '.', '-' and '_', not
// starting with a dot (so a name can never be a path or a hidden file).
bool is_valid_name(std::string_view name);

// The stored secret, or none when it was never stored.
SecretResult<std::optional<Secret>> get(const std::filesystem::path& data_dir, std::string_view name);

// Stores `text` under `name`, replacing any earlier value atomically.
SecretResult<> set(const std::filesystem::path& data_dir, std::string_view name, std::string_view text);

// True when a stored secret was deleted, false when there was none.
SecretResult<bool> remove(const std::filesystem::path& data_dir, std::string_view name);

// The name under which a provider's API key is kept: "api-key-" and the hex
// of the provider's name lower-cased, so any provider name up to 96 bytes
// gives a valid secret name and names differing only in case share one key.
std::string api_key_name(std::string_view provider);

}  // namespace secrets
}  // namespace qarn_core
