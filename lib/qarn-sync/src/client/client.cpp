// The client record: how it is made and bound to the configuration it
// serves, the check that this configuration is still in force, its health,
// the status for the front end, and the calls the front end makes.
#include "qarn_sync/client.hpp"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "client/blocking_step.hpp"
#include "client/decimal.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/outbox.hpp"

namespace qarn_sync::client {
namespace {

constexpr std::string_view kLastSyncAt = "last_sync_at";
constexpr std::string_view kStatusKeyRead = "key_read";

bool device_id_fits(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const unsigned char c : id)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

// A stamp without relay_url matches any address.
std::optional<ConfigStamp> matching(std::optional<ConfigStamp> stamp, const SyncConfig& config) {
  if (!stamp || !stamp->enabled) return std::nullopt;
  if (stamp->device_id != config.device_id) return std::nullopt;
  if (stamp->relay_url && *stamp->relay_url != config.relay_url) return std::nullopt;
  return stamp;
}

std::optional<ConfigStamp> if_enabled(ConfigStamp stamp) {
  if (!stamp.enabled) return std::nullopt;
  return stamp;
}

std::int64_t unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SyncError replaced() { return SyncError::config(std::string(kReplaced)); }

std::string damaged_sentence(std::uint64_t count) { return fmt::format("{}{}", count, kDamagedEnding); }

bool is_unreadable_sentence(std::string_view text) {
  if (unreadable::is_sentence(text)) return true;
  if (text.size() <= kDamagedEnding.size() || !text.ends_with(kDamagedEnding)) return false;
  const auto digits = text.substr(0, text.size() - kDamagedEnding.size());
  return std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

Result<bool> MadeFor::holds(qarn_core::Conn& conn) const {
  if (!stamp) return false;
  auto current = config::read_state(conn);
  if (!current) return std::unexpected(std::move(current).error());
  if (!current->enabled) return false;
  return *current == *stamp;
}

Result<std::shared_ptr<SyncClient>> SyncClient::create(SyncConfig config, std::shared_ptr<qarn_core::Db> db,
                                                       std::shared_ptr<Transport> transport, Executor executor,
                                                       std::shared_ptr<SyncClock> clock) {
  if (!device_id_fits(config.device_id)) return std::unexpected(SyncError::config(std::string(kBadDeviceId)));
  auto stamp = db->with_tx([&](qarn_core::Conn& conn) -> Result<std::optional<ConfigStamp>> {
    if (auto enabled = outbox::enable_in(conn, config.device_id); !enabled)
      return std::unexpected(std::move(enabled).error());
    auto read = config::read_state(conn);
    if (!read) return std::unexpected(std::move(read).error());
    return if_enabled(std::move(*read));
  });
  if (!stamp) return std::unexpected(std::move(stamp).error());
  MadeFor made_for{matching(std::move(*stamp), config)};
  return std::make_shared<SyncClient>(std::move(config), std::move(made_for), std::move(db), std::move(transport),
                                      std::move(executor), std::move(clock));
}

Result<std::shared_ptr<SyncClient>> SyncClient::alongside(SyncConfig config, std::shared_ptr<qarn_core::Db> db,
                                                          std::shared_ptr<Transport> transport, Executor executor,
                                                          std::shared_ptr<SyncClock> clock) {
  auto stamp = db->with_conn([](qarn_core::Conn& conn) { return config::read_state(conn); });
  if (!stamp) return std::unexpected(std::move(stamp).error());
  auto made = matching(std::move(*stamp), config);
  if (!made) return std::unexpected(SyncError::config(std::string(kBeingChanged)));
  return std::make_shared<SyncClient>(std::move(config), MadeFor{std::move(made)}, std::move(db),
                                      std::move(transport), std::move(executor), std::move(clock));
}

SyncClient::SyncClient(SyncConfig config, MadeFor made_for, std::shared_ptr<qarn_core::Db> db,
                       std::shared_ptr<Transport> transport, Executor executor, std::shared_ptr<SyncClock> clock)
    : config_(std::move(config)),
      made_for_(std::move(made_for)),
      db_(std::move(db)),
      transport_(std::move(transport)),
      executor_(std::move(executor)),
      clock_(clock ? std::move(clock) : steady_sync_clock()),
      notify_(std::make_shared<Notify>(executor_)),
      cycle_lock_(std::make_unique<qarn_support::AsyncLock>(executor_)) {}

SyncClient::~SyncClient() = default;

std::shared_ptr<SyncClient> SyncClient::with_settings(std::shared_ptr<settings_sync::SettingsSink> sink) {
  settings_ = std::move(sink);
  return shared_from_this();
}

std::shared_ptr<SyncClient> SyncClient::with_voice_key(const qarn_core::Key& key) {
  // Key wipes what it held when it is overwritten.
  voice_key_.reset();
  voice_key_.emplace(key);
  return shared_from_this();
}

qarn_core::Awaitable<Result<void>> SyncClient::in_force() {
  auto work = [db = db_, made_for = made_for_]() -> Result<bool> {
    return db->with_conn([&](qarn_core::Conn& conn) { return made_for.holds(conn); });
  };
  auto held = co_await blocking(std::move(work));
  if (!held) co_return std::unexpected(std::move(held).error());
  if (!*held) co_return std::unexpected(replaced());
  co_return Result<void>{};
}

std::pair<std::unique_lock<std::mutex>, Health*> SyncClient::health() {
  return {std::unique_lock(health_mutex_), &health_};
}

void SyncClient::failed(const SyncError& error) {
  auto text = error.message();
  qarn_log::warn(kLogTarget, "sync: {}", text);
  std::lock_guard lock(health_mutex_);
  health_.last_error = std::move(text);
}

void SyncClient::succeeded() {
  {
    std::lock_guard lock(health_mutex_);
    health_.last_error.reset();
  }
  const auto now = std::to_string(unix_ms());
  (void)db_->with_conn([&](qarn_core::Conn& conn) { return outbox::state_set(conn, kLastSyncAt, now); });
}

Status SyncClient::status() {
  Status status;
  auto last = db_->with_conn([](qarn_core::Conn& conn) { return outbox::state_get(conn, kLastSyncAt); });
  if (last && *last) status.last_sync_at = signed_decimal(**last);
  status.pending = outbox::pending_count_except(*db_, {}).value_or(0);
  struct Notes {
    std::vector<unreadable::Note> notes;
    bool key_read = false;
  };
  auto read = db_->with_conn([](qarn_core::Conn& conn) -> Result<Notes> {
    auto notes = unreadable::notes_in(conn);
    if (!notes) return std::unexpected(std::move(notes).error());
    auto key_read = outbox::state_get(conn, kStatusKeyRead);
    if (!key_read) return std::unexpected(std::move(key_read).error());
    return Notes{std::move(*notes), key_read->has_value()};
  });
  const Notes notes = read ? std::move(*read) : Notes{};
  std::lock_guard lock(health_mutex_);
  const auto unreadable = unreadable::sentence(notes.notes, health_.names, notes.key_read, config_.method);
  if (health_.last_error)
    status.error = health_.last_error;
  else if (unreadable)
    status.error = unreadable;
  else
    status.error = health_.damaged;
  return status;
}

void SyncClient::poke() { notify_->notify_one(); }

qarn_core::Awaitable<Result<Capabilities>> SyncClient::capabilities() {
  if (auto known = known_capabilities()) co_return std::move(*known);
  auto relay = api();
  auto asked = relay.call(Method::Get, "/v1/capabilities", std::nullopt, kRelayTimeout);
  auto reply = co_await std::move(asked);
  if (!reply) co_return std::unexpected(std::move(reply).error());
  const auto& [status, value] = *reply;
  Capabilities read;
  if (status == 200)
    read = Capabilities::read(value);
  else if (status == 404 && config_.method == SyncMethod::self_hosted)
    read = Capabilities::self_hosted_default();
  else
    co_return std::unexpected(relay.refused(status, value));
  std::lock_guard lock(capabilities_mutex_);
  capabilities_ = read;
  co_return read;
}

std::optional<Capabilities> SyncClient::known_capabilities() const {
  std::lock_guard lock(capabilities_mutex_);
  return capabilities_;
}

void SyncClient::forget_capabilities() {
  std::lock_guard lock(capabilities_mutex_);
  capabilities_.reset();
}

qarn_core::Awaitable<Result<std::vector<DeviceInfo>>> SyncClient::devices() {
  auto relay = api();
  auto listed = relay.list_devices();
  co_return co_await std::move(listed);
}

qarn_core::Awaitable<Result<bool>> SyncClient::rename_device(std::string id, std::string name) {
  if (auto usable = RelayApi::check_device_path(id); !usable) co_return std::unexpected(std::move(usable).error());
  auto relay = api();
  nlohmann::json body = {{"name", std::move(name)}};
  auto asked = relay.call(Method::Patch, fmt::format("/v1/devices/{}", id), std::move(body), kRelayTimeout);
  auto reply = co_await std::move(asked);
  if (!reply) co_return std::unexpected(std::move(reply).error());
  const auto& [status, value] = *reply;
  if (status == 200) co_return true;
  if (status == 404 || status == 405) co_return false;
  co_return std::unexpected(relay.refused(status, value));
}

std::vector<EntityKind> SyncClient::left_out_kinds() const {
  if (voice_key_) return {};
  return {EntityKind::VoiceSample, EntityKind::MeetingVoice};
}

bool SyncClient::first_time_unsendable(const std::string& op_id) {
  std::lock_guard lock(unsendable_mutex_);
  return unsendable_.insert(op_id).second;
}

}  // namespace qarn_sync::client
