// The client's side of the saved record and the token secret: every store
// failure is logged and absorbed here, none stops the program.
#include "qarn_account/client.hpp"
#include "qarn_account/address.hpp"
#include "qarn_log/log.hpp"

namespace qarn_account::client {

namespace account = qarn_core::account;

std::string unreachable_sentence() {
  return "Orvek could not reach " + std::string(account_host()) + ". Check the connection, then try again.";
}

AccountClient::AccountClient(std::filesystem::path data_dir, std::shared_ptr<transport::Transport> transport,
                             const boost::asio::any_io_executor& executor,
                             std::shared_ptr<const qarn_core::WallClock> clock)
    : data_dir_(std::move(data_dir)),
      base_(base_url()),
      transport_(std::move(transport)),
      clock_(std::move(clock)),
      gate_(executor),
      state_lock_(executor) {}

account::AccountState AccountClient::load() {
  auto loaded = account::load(data_dir_);
  if (loaded) {
    unreadable_ = false;
    return std::move(*loaded);
  }
  // A damaged record is left to be overwritten; any other failure (the key,
  // the disk) keeps what is saved from being replaced by a signed-out one.
  const bool damaged = loaded.error().kind() == qarn_core::SecretError::Kind::Unreadable;
  unreadable_ = !damaged;
  qarn_log::warn(kTarget, "account: the saved state could not be read ({}); {}", loaded.error().message(),
                 damaged ? "starting from signed out" : "nothing is saved over it");
  return {};
}

void AccountClient::save(const account::AccountState& state) {
  if (unreadable_) {
    qarn_log::warn(kTarget, "account: not saving over a state that could not be read");
    return;
  }
  if (auto saved = account::save(data_dir_, state); !saved)
    qarn_log::error(kTarget, "account: the state could not be saved: {}", saved.error().message());
}

view::AccountView AccountClient::view() { return view_of(load()); }

qarn_core::SecretResult<std::optional<qarn_core::Secret>> AccountClient::read_token() {
  return qarn_core::secrets::get(data_dir_, account::kTokenSecret);
}

std::optional<qarn_core::Secret> AccountClient::token() {
  auto read = read_token();
  if (read) return std::move(*read);
  qarn_log::warn(kTarget, "account: the sign-in could not be read: {}", read.error().message());
  return std::nullopt;
}

void AccountClient::forget_token() {
  if (auto removed = qarn_core::secrets::remove(data_dir_, account::kTokenSecret); !removed)
    qarn_log::warn(kTarget, "account: the sign-in could not be removed: {}", removed.error().message());
}

}  // namespace qarn_account::client
