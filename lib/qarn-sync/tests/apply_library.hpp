// A library that ops of another device are applied to by hand: rows are
// set up and read back with the sqlite3 shell, as the other writers of the
// library file would see them, and ops are built from plain JSON rows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/qarn-core/tests/pipeline_log_capture.hpp"
#include "lib/qarn-core/tests/test_support.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_sync/apply.hpp"
#include "qarn_sync/ops.hpp"

namespace qarn_sync::apply::testing {

using nlohmann::json;
using qarn_core::testing::TempDir;

// The device of the ops that arrive.
inline constexpr std::string_view kPeerDevice = "peer";

// A clock of the other device; larger walls are newer.
inline Hlc peer_clock(std::uint64_t wall, std::string_view device = kPeerDevice) {
  return Hlc{wall, 0, std::string(device)};
}

inline Op value_op(EntityKind kind, std::string_view id, json tables, std::uint64_t wall) {
  return Op{qarn_core::new_id(), peer_clock(wall), kind, std::string(id), Body::value(json{{"tables", tables}})};
}

inline Op tombstone_op(EntityKind kind, std::string_view id, std::uint64_t wall) {
  return Op{qarn_core::new_id(), peer_clock(wall), kind, std::string(id), Body::tombstone()};
}

// A meeting row as an op carries it.
inline json meeting_row(std::string_view id, std::string_view title) {
  return {{"id", id},           {"title", title},          {"started_at", 1000}, {"source", "mic"},
          {"origin_device", "peer"}, {"status", "ready"}};
}

class ApplyLibrary : public ::testing::Test {
 protected:
  std::string shell(const std::string& sql) { return qarn_core::testing::sqlite_shell(dir_, sql); }
  std::string dump() { return shell(".dump"); }

  // Applies one op in its own transaction, as the pull does, keeping the
  // statements for the next op of the test as a pull keeps them for a page.
  Result<std::optional<Applied>> try_apply(const Op& op) {
    return remote_while(db_, prepared_, op, go_on_, nothing_after_);
  }
  Applied apply(const Op& op) {
    auto applied = try_apply(op);
    EXPECT_TRUE(applied) << applied.error().message();
    if (!applied || !*applied) return Applied::parked("not applied");
    return **applied;
  }
  std::optional<std::size_t> retry(bool with_voice = true) {
    auto retried = retry_parked_while(db_, go_on_, with_voice);
    EXPECT_TRUE(retried) << retried.error().message();
    return retried.value_or(std::nullopt);
  }

  const Check go_on_ = [](qarn_core::Conn&) -> Result<bool> { return true; };
  const After nothing_after_ = [](qarn_core::Conn&) -> Result<void> { return {}; };
  qarn_core::pipeline::testing_support::LogCapture log_;
  TempDir dir_;
  qarn_core::Db db_ = qarn_core::testing::open_fresh(dir_);
  Prepared prepared_{db_};
};

}  // namespace qarn_sync::apply::testing
