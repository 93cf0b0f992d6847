// Statements kept prepared while a thread applies a page of other devices'
// ops. Every op runs the same bookkeeping statements (the configuration
// check, the clock, versions, positions) in transactions of its own, and
// preparing them again for every op cost more than running them. A `Lend`
// hands a cache to the calling thread for its life; the helpers below run
// their statement from that cache when one is lent for the same connection,
// and prepare it for this one run otherwise, as `Conn`'s own forms do. The
// results are the same either way.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "qarn_core/db/db.hpp"

namespace qarn_sync::cached {

// Prepared statements by their text, on one connection. It lives only while
// that connection is held: its statements are finalized when it goes.
class Cache {
 private:
  friend class Borrowed;
  struct Entry {
    qarn_core::Stmt stmt;
    bool busy = false;
  };
  // The entry for `sql`, prepared on first use.
  qarn_core::Result<Entry*> entry(qarn_core::Conn& conn, const std::string& sql);

  sqlite3* conn_ = nullptr;  // the connection its statements belong to
  std::unordered_map<std::string, Entry> statements_;
};

// Lends `cache` to this thread until it goes; lends nest.
class Lend {
 public:
  explicit Lend(Cache& cache);
  ~Lend();
  Lend(const Lend&) = delete;
  Lend& operator=(const Lend&) = delete;

 private:
  Cache* previous_;
};

// The lent statement for `sql` on `conn`, reset when this goes, or a
// statement prepared for this use alone when none is lent, the lent one
// belongs to another connection or it is running already (a nested use).
class Borrowed {
 public:
  static qarn_core::Result<Borrowed> of(qarn_core::Conn& conn, std::string_view sql);
  Borrowed(Borrowed&& other) noexcept;
  Borrowed& operator=(Borrowed&&) = delete;
  ~Borrowed();

  qarn_core::Stmt& stmt() { return entry_ ? entry_->stmt : *own_; }

 private:
  Borrowed(Cache::Entry* entry, std::optional<qarn_core::Stmt> own) : entry_(entry), own_(std::move(own)) {}

  Cache::Entry* entry_;
  std::optional<qarn_core::Stmt> own_;
};

// As `Conn::execute`.
qarn_core::Result<std::int64_t> execute(qarn_core::Conn& conn, std::string_view sql, qarn_core::Params params = {});
// As `Conn::query_opt_text`.
qarn_core::Result<std::optional<std::string>> query_opt_text(qarn_core::Conn& conn, std::string_view sql,
                                                             qarn_core::Params params = {});

// As `Conn::each`.
template <class F>
qarn_core::Result<void> each(qarn_core::Conn& conn, std::string_view sql, qarn_core::Params params, F&& on_row) {
  auto borrowed = QARN_TRY(Borrowed::of(conn, sql));
  auto& stmt = borrowed.stmt();
  QARN_CHECK(stmt.bind(params));
  for (;;) {
    const bool has = QARN_TRY(stmt.step());
    if (!has) return {};
    if constexpr (std::is_void_v<std::invoke_result_t<F&, const qarn_core::Row&>>) {
      on_row(stmt.row());
    } else {
      QARN_CHECK(on_row(stmt.row()));
    }
  }
}

// Whether the query gives a row.
qarn_core::Result<bool> exists(qarn_core::Conn& conn, std::string_view sql, qarn_core::Params params);

}  // namespace qarn_sync::cached
