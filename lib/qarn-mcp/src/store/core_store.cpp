#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "qarn_core/library/atomic_file.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/runtime/lease.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/store/routines.hpp"
#include "qarn_mcp/store/store.hpp"

namespace qarn_mcp::store {
namespace {

// The `device_name` of settings.json, or empty: the name only labels agent
// runs, so a missing or damaged file must not keep the store from opening.
std::string device_name_in(const std::filesystem::path& settings_path) {
  auto text = qarn_core::read_file(settings_path);
  if (!text) return {};
  auto settings = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!settings.is_object()) return {};
  auto name = settings.find("device_name");
  if (name == settings.end() || !name->is_string()) return {};
  return name->get<std::string>();
}

}  // namespace

CoreStore::CoreStore(std::shared_ptr<qarn_core::Db> db, std::filesystem::path data_dir)
    : data_dir_(std::move(data_dir)),
      db_(std::move(db)),
      lease_(std::make_shared<qarn_core::LocalLease>()),
      clock_(std::make_shared<qarn_core::SystemWallClock>()) {}

qarn_core::Result<CoreStore> CoreStore::open(const std::filesystem::path& data_dir) {
  const auto db_path = data_dir / qarn_core::paths::kDatabaseFile;
  auto db = QARN_TRY(qarn_core::Db::open_existing(db_path));
  CoreStore store(std::make_shared<qarn_core::Db>(std::move(db)), data_dir);
  store.device_name_ = device_name_in(qarn_core::settings::path_beside(db_path));
  return store;
}

CoreStore CoreStore::with_claim(std::string_view claim) && {
  claim_ = qarn_core::repo::ClaimToken::presented(claim);
  return std::move(*this);
}

CoreStore CoreStore::with_clock(std::shared_ptr<const qarn_core::WallClock> clock) && {
  clock_ = std::move(clock);
  return std::move(*this);
}

CoreStore CoreStore::with_lease(std::shared_ptr<qarn_core::JobLease> lease) && {
  lease_ = std::move(lease);
  return std::move(*this);
}

CoreStore CoreStore::with_device_name(std::string name) && {
  device_name_ = std::move(name);
  return std::move(*this);
}

Result<qarn_core::repo::Meeting> CoreStore::meeting(std::string_view id) const {
  auto found = QARN_TRY(qarn_core::repo::MeetingRepo(*db_).get(id));
  if (!found) return std::unexpected(meeting_not_found(id));
  return std::move(*found);
}

}  // namespace qarn_mcp::store
