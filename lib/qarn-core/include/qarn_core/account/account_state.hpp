// The saved account record: whether this computer is signed in to the
// user's account on the hosted sync service, and the shell's onboarding
// flag, which lives beside it. It is kept sealed as the secret
// "account-state"; the account token itself is a secret of its own
// ("account-token"), written and removed by the account client.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/keys/secrets.hpp"

namespace qarn_core::account {

inline constexpr std::string_view kStateSecret = "account-state";
inline constexpr std::string_view kTokenSecret = "account-token";
inline constexpr std::string_view kStateUnreadable = "The saved account state could not be read. Sign in again.";
inline constexpr std::string_view kStateNotWritten = "The account state could not be written.";

struct Session {
  // The device sign-in learns no address: empty then.
  std::string email;
  std::int64_t signed_in_at = 0;  // Unix ms
  friend bool operator==(const Session&, const Session&) = default;
};

struct AccountState {
  std::optional<Session> session;  // none: signed out
  bool onboarding_done = false;
  friend bool operator==(const AccountState&, const AccountState&) = default;
};

// Compact JSON, keys in the order "session", "onboarding_done".
std::string to_json(const AccountState& state);
// Missing keys take their defaults and unknown ones are skipped; a key given
// twice, a value of the wrong type, or a session without both of its keys
// makes the record unreadable (none).
std::optional<AccountState> from_json(std::string_view text);

// The default record when none is saved; a record that does not read is
// the damaged-secret error with kStateUnreadable.
SecretResult<AccountState> load(const std::filesystem::path& data_dir);
SecretResult<> save(const std::filesystem::path& data_dir, const AccountState& state);

}  // namespace qarn_core::account
