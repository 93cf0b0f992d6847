#include "cached_statements.hpp"

namespace qarn_sync::cached {
namespace {

thread_local Cache* lent = nullptr;

}  // namespace

qarn_core::Result<Cache::Entry*> Cache::entry(qarn_core::Conn& conn, const std::string& sql) {
  conn_ = conn.raw();
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    auto stmt = QARN_TRY(conn.prepare(sql));
    found = statements_.emplace(sql, Entry{std::move(stmt)}).first;
  }
  return &found->second;
}

Lend::Lend(Cache& cache) : previous_(lent) { lent = &cache; }

Lend::~Lend() { lent = previous_; }

qarn_core::Result<Borrowed> Borrowed::of(qarn_core::Conn& conn, std::string_view sql) {
  if (lent != nullptr && (lent->conn_ == nullptr || lent->conn_ == conn.raw())) {
    auto* entry = QARN_TRY(lent->entry(conn, std::string(sql)));
    if (!entry->busy) {
      entry->busy = true;
      return Borrowed(entry, std::nullopt);
    }
  }
  auto own = QARN_TRY(conn.prepare(sql));
  return Borrowed(nullptr, std::move(own));
}

Borrowed::Borrowed(Borrowed&& other) noexcept : entry_(other.entry_), own_(std::move(other.own_)) {
  other.entry_ = nullptr;
}

Borrowed::~Borrowed() {
  if (entry_ == nullptr) return;
  // A failed step leaves its error in the reset's answer too; the step's own
  // error has gone to the user already.
  (void)entry_->stmt.reset();
  entry_->busy = false;
}

qarn_core::Result<std::int64_t> execute(qarn_core::Conn& conn, std::string_view sql, qarn_core::Params params) {
  auto borrowed = QARN_TRY(Borrowed::of(conn, sql));
  auto& stmt = borrowed.stmt();
  QARN_CHECK(stmt.bind(params));
  while (QARN_TRY(stmt.step())) {
  }
  return conn.changes();
}

qarn_core::Result<std::optional<std::string>> query_opt_text(qarn_core::Conn& conn, std::string_view sql,
                                                             qarn_core::Params params) {
  auto borrowed = QARN_TRY(Borrowed::of(conn, sql));
  auto& stmt = borrowed.stmt();
  QARN_CHECK(stmt.bind(params));
  if (!QARN_TRY(stmt.step())) return std::optional<std::string>{};
  return stmt.row().opt_text(0);
}

qarn_core::Result<bool> exists(qarn_core::Conn& conn, std::string_view sql, qarn_core::Params params) {
  auto borrowed = QARN_TRY(Borrowed::of(conn, sql));
  auto& stmt = borrowed.stmt();
  QARN_CHECK(stmt.bind(params));
  return stmt.step();
}

}  // namespace qarn_sync::cached
