// The account token behind every request of the hosted method.
#include "qarn_sync/cloud/account_session.hpp"

#include "qarn_core/keys/secrets.hpp"
#include "client/blocking_step.hpp"

namespace qarn_sync::cloud {

Result<qarn_core::Secret> account_token(const std::filesystem::path& data_dir) {
  auto kept = qarn_core::secrets::get(data_dir, kAccountTokenSecret);
  if (!kept) return std::unexpected(config::secret_err(kept.error()));
  if (!*kept || (*kept)->text().empty()) return std::unexpected(SyncError::config(std::string(kSignInToSync)));
  return std::move(**kept);
}

qarn_core::Awaitable<Result<qarn_core::Secret>> AccountSession::bearer() {
  // The secrets store reads and opens a file: off the run time's threads.
  auto read = [dir = data_dir_] { return account_token(dir); };
  auto running = client::blocking(std::move(read));
  co_return co_await std::move(running);
}

}  // namespace qarn_sync::cloud
