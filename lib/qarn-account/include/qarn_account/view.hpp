// The account as the front end sees it: the answer of the account commands,
// the payload of "account://changed", and what the sync overview reads.
#pragma once

#include <optional>
#include <string>

#include "qarn_core/account/account_state.hpp"

namespace qarn_account::view {

struct AccountView {
  bool signed_in = false;
  std::optional<std::string> email;  // none when the session has no address
  bool onboarding_done = false;
  friend bool operator==(const AccountView&, const AccountView&) = default;
};

AccountView of(const qarn_core::account::AccountState& state);
// {"signedIn":...,"email":...,"onboardingDone":...}
std::string to_json(const AccountView& view);

}  // namespace qarn_account::view
