// The library database handle. One SQLite connection behind one mutex, opened
// in write-ahead-log mode with foreign keys on and migrated to the current
// schema before anyone uses it. Several handles (threads, services, the MCP
// server process) share one file; SQLite's locking, a 5 s busy time-out and
// BEGIN IMMEDIATE transactions keep them consistent.
//
// The mutex is not re-entrant: code running inside `with_conn`/`with_tx` uses
// the `Conn` it is given (the functions ending in `_in`) and never calls the
// handle again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "qarn_core/library/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace qarn_core {

// One bound parameter. Converts from the types repositories hold; an empty
// optional binds NULL.
class Value {
 public:
  using Blob = std::span<const std::uint8_t>;
  using Storage = std::variant<std::nullptr_t, std::int64_t, double, std::string_view, Blob>;

  Value(std::nullptr_t) : v_(nullptr) {}  // NOLINT
  Value(bool b) : v_(std::int64_t{b ? 1 : 0}) {}  // NOLINT
  Value(int i) : v_(std::int64_t{i}) {}  // NOLINT
  Value(long i) : v_(std::int64_t{i}) {}  // NOLINT
  Value(long long i) : v_(static_cast<std::int64_t>(i)) {}  // NOLINT
  Value(unsigned i) : v_(std::int64_t{i}) {}  // NOLINT
  Value(double d) : v_(d) {}  // NOLINT
  Value(std::string_view s) : v_(s) {}  // NOLINT
  Value(const std::string& s) : v_(std::string_view(s)) {}  // NOLINT
  Value(const char* s) : v_(std::string_view(s)) {}  // NOLINT
  Value(Blob b) : v_(b) {}  // NOLINT
  Value(const std::vector<std::uint8_t>& b) : v_(Blob(b)) {}  // NOLINT
  template <class T>
  Value(const std::optional<T>& o) : v_(nullptr) {  // NOLINT
    if (o) v_ = Value(*o).v_;
  }

  const Storage& storage() const { return v_; }

 private:
  Storage v_;
};

using Params = std::initializer_list<Value>;

// The current row of a running statement. Getters follow SQLite's own
// conversions (NULL reads as 0 or the empty text); the `opt_` forms give none
// for NULL.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  int columns() const;
  bool is_null(int col) const;
  std::int64_t int64(int col) const;
  int int32(int col) const { return static_cast<int>(int64(col)); }
  bool boolean(int col) const { return int64(col) != 0; }
  double real(int col) const;
  std::string text(int col) const;
  // The same without a copy, valid until the statement steps again.
  std::string_view text_view(int col) const;
  std::vector<std::uint8_t> blob(int col) const;
  std::optional<std::int64_t> opt_int64(int col) const;
  std::optional<double> opt_real(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::optional<std::vector<std::uint8_t>> opt_blob(int col) const;

  // The column's text without SQLite's conversions: a value stored as any
  // other type (NULL included) is a conversion error. For enumerations kept
  // as text, where a number or NULL means a damaged row.
  Result<std::string> strict_text(int col) const;

 private:
  sqlite3_stmt* stmt_;
};

// A prepared statement, owned. Bind, then step through rows.
class Stmt {
 public:
  Stmt(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Stmt(Stmt&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Stmt& operator=(Stmt&&) = delete;
  Stmt(const Stmt&) = delete;
  ~Stmt();

  Result<void> bind(Params params);
  Result<void> bind_at(int index, const Value& value);  // 1-based, as SQLite counts
  // Advances: true with a row ready, false when done.
  Result<bool> step();
  Row row() const { return Row(stmt_); }
  Result<void> reset();

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// A view of an open connection, handed to operations run under the handle's
// lock. It does not own the connection.
class Conn {
 public:
  explicit Conn(sqlite3* db) : db_(db) {}

  // Runs a script of one or more statements without parameters.
  Result<void> exec_script(std::string_view sql);
  Result<Stmt> prepare(std::string_view sql);
  // Runs one statement; gives the number of rows it changed.
  Result<std::int64_t> execute(std::string_view sql, Params params = {});

  // Runs a query and calls `on_row(const Row&)` for each row; `on_row` may
  // return void or Result<void> (a failure stops the query).
  template <class F>
  Result<void> each(std::string_view sql, Params params, F&& on_row);

  // Maps each row through `map(const Row&)`, which returns T or Result<T>.
  template <class F>
  auto query_all(std::string_view sql, Params params, F&& map);
  // The first row mapped, or none when the query gives no row.
  template <class F>
  auto query_opt(std::string_view sql, Params params, F&& map);
  // The first row mapped; no row is `Error::Sqlite` ("query returned no rows").
  template <class F>
  auto query_one(std::string_view sql, Params params, F&& map);

  Result<std::int64_t> query_int64(std::string_view sql, Params params = {});
  Result<std::optional<std::string>> query_opt_text(std::string_view sql, Params params = {});

  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  // True while a transaction is open on this connection.
  bool in_transaction() const;
  sqlite3* raw() const { return db_; }

  // The connection's latest error as an `Error::Sqlite`.
  Error last_error() const;

 private:
  sqlite3* db_;
};

namespace detail {
template <class R>
struct ResultValue {
  using type = R;
  static constexpr bool is_result = false;
};
template <class T>
struct ResultValue<Result<T>> {
  using type = T;
  static constexpr bool is_result = true;
};
Error no_rows_error();
}  // namespace detail

template <class F>
Result<void> Conn::each(std::string_view sql, Params params, F&& on_row) {
  auto stmt = QARN_TRY(prepare(sql));
  QARN_CHECK(stmt.bind(params));
  for (;;) {
    bool has = QARN_TRY(stmt.step());
    if (!has) return {};
    using R = std::invoke_result_t<F&, const Row&>;
    if constexpr (std::is_void_v<R>) {
      on_row(stmt.row());
    } else {
      QARN_CHECK(on_row(stmt.row()));
    }
  }
}

template <class F>
auto Conn::query_all(std::string_view sql, Params params, F&& map) {
  using R = std::invoke_result_t<F&, const Row&>;
  using T = typename detail::ResultValue<R>::type;
  return [&]() -> Result<std::vector<T>> {
    std::vector<T> out;
    QARN_CHECK(each(sql, params, [&](const Row& row) -> Result<void> {
      if constexpr (detail::ResultValue<R>::is_result) {
        out.push_back(QARN_TRY(map(row)));
      } else {
        out.push_back(map(row));
      }
      return {};
    }));
    return out;
  }();
}

template <class F>
auto Conn::query_opt(std::string_view sql, Params params, F&& map) {
  using R = std::invoke_result_t<F&, const Row&>;
  using T = typename detail::ResultValue<R>::type;
  return [&]() -> Result<std::optional<T>> {
    auto stmt = QARN_TRY(prepare(sql));
    QARN_CHECK(stmt.bind(params));
    bool has = QARN_TRY(stmt.step());
    if (!has) return std::optional<T>{};
    if constexpr (detail::ResultValue<R>::is_result) {
      return std::optional<T>(QARN_TRY(map(stmt.row())));
    } else {
      return std::optional<T>(map(stmt.row()));
    }
  }();
}

template <class F>
auto Conn::query_one(std::string_view sql, Params params, F&& map) {
  using R = std::invoke_result_t<F&, const Row&>;
  using T = typename detail::ResultValue<R>::type;
  return [&]() -> Result<T> {
    auto found = QARN_TRY(query_opt(sql, params, map));
    if (!found) return fail(detail::no_rows_error());
    return std::move(*found);
  }();
}

// How far an upgrade that rewrites stored rows has come: rows done of all
// the rows it rewrites. Called on the opening thread, figures rising.
using UpgradeProgress = std::function<void(std::int64_t done, std::int64_t all)>;

struct OpenOptions {
  UpgradeProgress on_upgrade_progress;
};

class Db {
 public:
  // Opens (creating folders and file as needed) and migrates the database.
  static Result<Db> open(const std::filesystem::path& path, const OpenOptions& options = {});
  // Opens and migrates a library that must already be there: nothing is
  // created, so a mistyped folder cannot turn into a new, empty library. A
  // missing file is Io "{path}: No such file or directory".
  static Result<Db> open_existing(const std::filesystem::path& path);

  Db(Db&&) noexcept;
  Db& operator=(Db&&) noexcept;
  ~Db();

  // Exclusive access to the connection until the guard goes.
  class Guard {
   public:
    Conn& conn() { return conn_; }

   private:
    friend class Db;
    Guard(std::mutex& m, sqlite3* db) : lock_(m), conn_(db) {}
    std::unique_lock<std::mutex> lock_;
    Conn conn_;
  };
  Guard lock() const;

  // Runs `op(Conn&)` under the lock, without a transaction.
  template <class F>
  auto with_conn(F&& op) const {
    auto guard = lock();
    return op(guard.conn());
  }

  // Runs `op(Conn&)` inside BEGIN IMMEDIATE ... COMMIT; any failure (of the
  // operation or of COMMIT) rolls back, so no transaction is ever left open
  // for the next caller. `op` returns a Result.
  template <class F>
  auto with_tx(F&& op) const {
    using R = std::invoke_result_t<F&, Conn&>;
    auto guard = lock();
    Conn& conn = guard.conn();
    if (auto begun = begin_immediate(conn); !begun) return R(std::unexpected(std::move(begun).error()));
    R result = [&]() -> R {
      try {
        return op(conn);
      } catch (...) {
        rollback_quietly(conn);
        throw;
      }
    }();
    if (!result) {
      rollback_quietly(conn);
      return result;
    }
    if (auto done = commit(conn); !done) return R(std::unexpected(std::move(done).error()));
    return result;
  }

  // PRAGMA data_version: moves when another connection commits to the file.
  Result<std::int64_t> data_version() const;

  const std::filesystem::path& path() const;

 private:
  struct Impl;
  explicit Db(std::unique_ptr<Impl> impl);
  static Result<Db> open_file(const std::filesystem::path& path, bool create, const OpenOptions& options);
  static Result<void> begin_immediate(Conn& conn);
  // COMMIT; on failure ROLLBACK and return the COMMIT error.
  static Result<void> commit(Conn& conn);
  static void rollback_quietly(Conn& conn);

  std::unique_ptr<Impl> impl_;
};

}  // namespace qarn_core
