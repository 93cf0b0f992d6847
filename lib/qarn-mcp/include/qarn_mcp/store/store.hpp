// The agent store: the one way the MCP tools reach the library. Every tool
// handler calls one operation of `McpStore`; `CoreStore` carries them out on
// the library database. Two kinds of caller hold a store: the `corvane mcp`
// server, which opens one per process, and the desktop program's hand-off
// runners, which build one over their own connection with the constructor
// and the three builders.
//
// The store keeps no cache: every operation reads the library afresh, since
// the desktop program writes the same database between two calls.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_mcp/store/error.hpp"

namespace qarn_core {
class JobLease;
class WallClock;
}  // namespace qarn_core

namespace qarn_mcp::store {

// Held shared by the MCP server and the agent loop, which call it from
// several threads at once: an implementation must allow that. No operation
// needs the store exclusively, so all of them take it as const.
class McpStore {
 public:
  virtual ~McpStore() = default;
};

class CoreStore final : public McpStore {
 public:
  // Over a database that is already open: no claim, a `LocalLease`, the
  // system clock and no device name.
  CoreStore(std::shared_ptr<qarn_core::Db> db, std::filesystem::path data_dir);

  // The library "corvane.db" in `data_dir`, which must exist (nothing is
  // created), with the device name of the `settings.json` beside it. A
  // settings file that is missing, unreadable or without a text
  // `device_name` leaves the name empty; only the database can fail.
  static qarn_core::Result<CoreStore> open(const std::filesystem::path& data_dir);

  // The claim an agent presented, trimmed; a blank text means none. Replaces
  // an earlier claim.
  CoreStore with_claim(std::string_view claim) &&;
  CoreStore with_clock(std::shared_ptr<const qarn_core::WallClock> clock) &&;
  CoreStore with_lease(std::shared_ptr<qarn_core::JobLease> lease) &&;

  const std::filesystem::path& data_dir() const { return data_dir_; }
  // Recorded with the agent runs that hand-offs start.
  const std::string& device_name() const { return device_name_; }
  const std::optional<qarn_core::repo::ClaimToken>& claim() const { return claim_; }
  const std::shared_ptr<qarn_core::Db>& db() const { return db_; }
  const std::shared_ptr<qarn_core::JobLease>& lease() const { return lease_; }
  const std::shared_ptr<const qarn_core::WallClock>& clock() const { return clock_; }

  // The meeting with this id as given; none is NotFound with a sentence that
  // points the agent at the tools that find meetings.
  Result<qarn_core::repo::Meeting> meeting(std::string_view id) const;

 private:
  std::filesystem::path data_dir_;
  std::string device_name_;
  std::optional<qarn_core::repo::ClaimToken> claim_;
  std::shared_ptr<qarn_core::Db> db_;
  std::shared_ptr<qarn_core::JobLease> lease_;
  std::shared_ptr<const qarn_core::WallClock> clock_;
};

}  // namespace qarn_mcp::store
