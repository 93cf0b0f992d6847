// Stamping every mark before a push. The first push after sync is turned on
// stamps the whole library, which takes far longer than the 5 s other writers
// (the recorder, the commands, `corvane mcp`) wait for the write lock, so the
// marks are stamped in short transactions, each holding whole entities only:
// a failed stamp leaves its entity marked for the next call, and the ones
// committed before it are complete ops.
#include <chrono>
#include <thread>

#include "qarn_log/log.hpp"
#include "qarn_sync/outbox.hpp"
#include "outbox/log_target.hpp"

namespace qarn_sync::outbox {
namespace {


// One transaction stamps marks until it has used its share of time; a whole
// hour-long transcript takes well under 200 ms, so every transaction stays
// under a second.
constexpr auto kTransactionBudget = std::chrono::milliseconds(400);
constexpr std::int64_t kMarksPerRead = 256;
// A writer of another connection waiting for the lock retries at most every
// 100 ms (SQLite's busy handler), so a transaction begun right after the
// last commit would keep it out until it gives up. The lock stays free a
// little longer than that between transactions.
constexpr auto kPauseBetweenTransactions = std::chrono::milliseconds(120);

struct Mark {
  std::string entity;
  std::string entity_id;
};

struct Round {
  std::size_t stamped = 0;
  bool drained = false;  // no marks were left when the round ended
};

Result<Round> stamp_round(qarn_core::Conn& conn) {
  const auto started = std::chrono::steady_clock::now();
  const auto marks = QARN_TRY(
      conn.query_all("SELECT entity, entity_id FROM sync_dirty ORDER BY changed_at, entity, entity_id LIMIT ?1",
                     {kMarksPerRead}, [](const qarn_core::Row& row) { return Mark{row.text(0), row.text(1)}; }));
  Round round;
  if (marks.empty()) {
    round.drained = true;
    return round;
  }
  const auto device = QARN_TRY(device_in(conn));
  std::size_t seen = 0;
  for (const auto& mark : marks) {
    if (seen > 0 && std::chrono::steady_clock::now() - started >= kTransactionBudget) return round;
    ++seen;
    const auto kind = entity_kind_from_name(mark.entity);
    if (!kind || !check_id(*kind, mark.entity_id)) {
      qarn_log::warn(kLogTarget, "sync: dropping a change marker of kind {}", mark.entity);
      QARN_CHECK(conn.execute("DELETE FROM sync_dirty WHERE entity = ?1 AND entity_id = ?2",
                              {mark.entity, mark.entity_id}));
      continue;
    }
    QARN_CHECK(stamp_in(conn, device, *kind, mark.entity_id));
    ++round.stamped;
  }
  round.drained = marks.size() < static_cast<std::size_t>(kMarksPerRead);
  return round;
}

}  // namespace

qarn_core::Result<std::size_t> stamp_all(const qarn_core::Db& db) {
  std::size_t stamped = 0;
  for (;;) {
    auto round = db.with_tx([](qarn_core::Conn& conn) -> qarn_core::Result<Round> {
      auto done = stamp_round(conn);
      if (!done) return qarn_core::fail(done.error().into_core());
      return *done;
    });
    if (!round) return std::unexpected(std::move(round).error());
    stamped += round->stamped;
    if (round->drained) return stamped;
    std::this_thread::sleep_for(kPauseBetweenTransactions);
  }
}

}  // namespace qarn_sync::outbox
