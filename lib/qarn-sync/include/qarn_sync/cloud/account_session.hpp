// The user's account session as the hosted method sees it: the account
// token that the account sign-in keeps as the secret "account-token", read
// afresh for every request, so a new sign-in is used from the next request
// on and a sign-out stops requests at once.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_sync::cloud {

inline constexpr std::string_view kAccountTokenSecret = "account-token";
inline constexpr std::string_view kSignInToSync = "Sign in to your Orvek account to sync through it.";

class AccountSession final : public BearerSource {
 public:
  AccountSession(std::filesystem::path data_dir, std::shared_ptr<qarn_core::Db> db)
      : data_dir_(std::move(data_dir)), db_(std::move(db)) {}

  // The account token; "Sign in to your Orvek account to sync through it."
  // when none is kept, the store's own sentence when it cannot be read.
  qarn_core::Awaitable<Result<qarn_core::Secret>> bearer() override;
  std::optional<CloudStore> store() const override { return CloudStore{data_dir_, db_}; }

  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::shared_ptr<qarn_core::Db>& db() const { return db_; }

 private:
  std::filesystem::path data_dir_;
  std::shared_ptr<qarn_core::Db> db_;
};

// The token as `bearer` reads it, for blocking callers.
Result<qarn_core::Secret> account_token(const std::filesystem::path& data_dir);

}  // namespace qarn_sync::cloud
