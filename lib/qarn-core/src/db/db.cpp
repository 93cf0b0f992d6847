#include "qarn_core/db/db.hpp"

#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/core.h>

#include "db/search_functions.hpp"
#include "qarn_core/db/migrations.hpp"
#include "qarn_core/text/text.hpp"

namespace qarn_core {
namespace {

Error sqlite_error(sqlite3* db, int rc) {
  if (db == nullptr) return Error::sqlite(rc & 0xff, rc, sqlite3_errstr(rc));
  return Error::sqlite(sqlite3_extended_errcode(db) & 0xff, sqlite3_extended_errcode(db), sqlite3_errmsg(db),
                       sqlite3_system_errno(db));
}

constexpr auto kBusyTimeout = std::chrono::seconds(5);

// SQLite counts every allocation under one process-wide mutex, so threads
// working on different connections queue on each other; nothing here reads
// those counts. Said once, before SQLite starts; should something have
// started it already, the counts simply stay on.
void without_allocation_counts() {
  static std::once_flag once;
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

namespace detail {
Error no_rows_error() { return Error::sqlite(0, 0, "query returned no rows"); }
}  // namespace detail

// ---- Row -------------------------------------------------------------------

int Row::columns() const { return sqlite3_column_count(stmt_); }
bool Row::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
std::int64_t Row::int64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Row::real(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Row::text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  int n = sqlite3_column_bytes(stmt_, col);
  return p == nullptr ? std::string() : std::string(p, static_cast<std::size_t>(n));
}

std::string_view Row::text_view(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  int n = sqlite3_column_bytes(stmt_, col);
  return p == nullptr ? std::string_view() : std::string_view(p, static_cast<std::size_t>(n));
}

std::vector<std::uint8_t> Row::blob(int col) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
  int n = sqlite3_column_bytes(stmt_, col);
  return p == nullptr ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>(p, p + n);
}

std::optional<std::int64_t> Row::opt_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return int64(col);
}
std::optional<double> Row::opt_real(int col) const {
  if (is_null(col)) return std::nullopt;
  return real(col);
}
std::optional<std::string> Row::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}
std::optional<std::vector<std::uint8_t>> Row::opt_blob(int col) const {
  if (is_null(col)) return std::nullopt;
  return blob(col);
}

Result<std::string> Row::strict_text(int col) const {
  int type = sqlite3_column_type(stmt_, col);
  if (type != SQLITE_TEXT) {
    static constexpr const char* kTypeNames[] = {"", "integer", "real", "text", "blob", "null"};
    return fail(Error::sqlite(SQLITE_MISMATCH, SQLITE_MISMATCH,
                              fmt::format("conversion error in column {}: expected text, found {}", col,
                                          kTypeNames[type])));
  }
  return text(col);
}

// ---- Stmt ------------------------------------------------------------------

Stmt::~Stmt() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Result<void> Stmt::bind_at(int index, const Value& value) {
  int rc = std::visit(
      [&](const auto& v) -> int {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::nullptr_t>) {
          return sqlite3_bind_null(stmt_, index);
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          return sqlite3_bind_int64(stmt_, index, v);
        } else if constexpr (std::is_same_v<V, double>) {
          return sqlite3_bind_double(stmt_, index, v);
        } else if constexpr (std::is_same_v<V, std::string_view>) {
          return sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
          return sqlite3_bind_blob64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT);
        }
      },
      value.storage());
  if (rc != SQLITE_OK) return fail(sqlite_error(db_, rc));
  return {};
}

Result<void> Stmt::bind(Params params) {
  int expected = sqlite3_bind_parameter_count(stmt_);
  if (static_cast<int>(params.size()) != expected)
    return fail(Error::sqlite(SQLITE_RANGE, SQLITE_RANGE,
                              fmt::format("wrong number of parameters: {} given, {} expected", params.size(),
                                          expected)));
  int i = 1;
  for (const auto& p : params) QARN_CHECK(bind_at(i++, p));
  return {};
}

Result<bool> Stmt::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite_error(db_, rc));
}

Result<void> Stmt::reset() {
  int rc = sqlite3_reset(stmt_);
  if (rc != SQLITE_OK) return fail(sqlite_error(db_, rc));
  return {};
}

// ---- Conn ------------------------------------------------------------------

Result<void> Conn::exec_script(std::string_view sql) {
  std::string owned(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, owned.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string text = msg != nullptr ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return fail(Error::sqlite(rc & 0xff, sqlite3_extended_errcode(db_), std::move(text), sqlite3_system_errno(db_)));
  }
  return {};
}

Result<Stmt> Conn::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) return fail(sqlite_error(db_, rc));
  if (stmt == nullptr) return fail(Error::sqlite(SQLITE_MISUSE, SQLITE_MISUSE, "empty statement"));
  return Stmt(db_, stmt);
}

Result<std::int64_t> Conn::execute(std::string_view sql, Params params) {
  auto stmt = QARN_TRY(prepare(sql));
  QARN_CHECK(stmt.bind(params));
  while (QARN_TRY(stmt.step())) {
  }
  return changes();
}

Result<std::int64_t> Conn::query_int64(std::string_view sql, Params params) {
  return query_one(sql, params, [](const Row& r) { return r.int64(0); });
}

Result<std::optional<std::string>> Conn::query_opt_text(std::string_view sql, Params params) {
  auto row = QARN_TRY(query_opt(sql, params, [](const Row& r) { return r.opt_text(0); }));
  if (!row) return std::optional<std::string>{};
  return *row;
}

std::int64_t Conn::changes() const { return sqlite3_changes64(db_); }
std::int64_t Conn::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
bool Conn::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
Error Conn::last_error() const { return sqlite_error(db_, sqlite3_errcode(db_)); }

// ---- Db --------------------------------------------------------------------

struct Db::Impl {
  std::filesystem::path path;
  std::mutex mutex;
  sqlite3* db = nullptr;
  ~Impl() {
    if (db != nullptr) sqlite3_close_v2(db);
  }
};

Db::Db(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Db::Db(Db&&) noexcept = default;
Db& Db::operator=(Db&&) noexcept = default;
Db::~Db() = default;

namespace {

// Switches the connection to write-ahead logging, retrying for up to the busy
// time-out while another connection holds the lock.
Result<void> enable_wal(Conn& conn) {
  const auto deadline = std::chrono::steady_clock::now() + kBusyTimeout;
  for (;;) {
    auto mode = conn.query_one("PRAGMA journal_mode", {}, [](const Row& r) { return r.text(0); });
    if (!mode) return fail(std::move(mode).error());
    if (iequals_ascii(*mode, "wal")) return {};
    auto set = conn.query_one("PRAGMA journal_mode=WAL", {}, [](const Row& r) { return r.text(0); });
    if (!set) {
      const auto& err = set.error();
      if (err.sqlite_code() == SQLITE_BUSY && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      return fail(std::move(set).error());
    }
    if (iequals_ascii(*set, "wal")) return {};
    return fail(Error::invalid(fmt::format("could not enable WAL, journal_mode is `{}`", *set)));
  }
}

// Refuses a file cut short in the middle of a page before anything writes to
// it (switching the journal mode alone would rewrite its header). The size
// comes from stat(): opening the file here, even to read, and closing it
// again would drop the locks this process's other connections hold on it.
Result<void> refuse_cut_file(Conn& conn, const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return {};  // a new file, or one SQLite reports on itself
  const std::int64_t page = QARN_TRY(conn.query_int64("PRAGMA page_size"));
  if (page > 0 && size % static_cast<std::uint64_t>(page) != 0)
    return fail(Error::sqlite(SQLITE_CORRUPT, SQLITE_CORRUPT,
                              fmt::format("{} is damaged: it ends in the middle of a page", path.string())));
  return {};
}

}  // namespace

Result<Db> Db::open(const std::filesystem::path& path, const OpenOptions& options) {
  return open_file(path, true, options);
}

Result<Db> Db::open_existing(const std::filesystem::path& path) { return open_file(path, false, {}); }

Result<Db> Db::open_file(const std::filesystem::path& path, bool create, const OpenOptions& options) {
  if (auto parent = path.parent_path(); create && !parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail(Error::io(ec, parent.string()));
  }
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  without_allocation_counts();
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &impl->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite says only "unable to open database file" for a file that is
    // not there; the caller's message should say so.
    std::error_code ec;
    if (!create && !std::filesystem::exists(path, ec) && !ec)
      return fail(Error::io(std::make_error_code(std::errc::no_such_file_or_directory), path.string()));
    // A failed open can still hand back a handle that carries the message;
    // Impl's destructor closes it.
    return fail(sqlite_error(impl->db, rc));
  }
  sqlite3_extended_result_codes(impl->db, 1);
  if (rc = db::register_search_functions(impl->db); rc != SQLITE_OK) return fail(sqlite_error(impl->db, rc));
  Conn conn(impl->db);
  rc = sqlite3_busy_timeout(impl->db, static_cast<int>(std::chrono::milliseconds(kBusyTimeout).count()));
  if (rc != SQLITE_OK) return fail(sqlite_error(impl->db, rc));
  // A library that is not a database (SQLite's first read says so), of a
  // newer version or cut short is refused before anything writes to it, and
  // its connection closes without folding a write-ahead log into it.
  auto version = migrations::known_version(conn);
  auto whole = version ? refuse_cut_file(conn, path) : Result<void>{};
  if (!version || !whole) {
    sqlite3_db_config(impl->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return fail(!version ? std::move(version).error() : std::move(whole).error());
  }
  QARN_CHECK(enable_wal(conn));
  QARN_CHECK(conn.exec_script("PRAGMA foreign_keys = ON"));
  // A search reads a word's lists and the rows of its hits across the whole
  // file; SQLite's 2 MB of pages sends most of those reads to the kernel
  // again on every search. 8 MB keeps a common word's pages between
  // searches at a few MB more per open library.
  QARN_CHECK(conn.exec_script("PRAGMA cache_size = -8192"));
  QARN_CHECK(migrations::run(conn, options.on_upgrade_progress));
  return Db(std::move(impl));
}

Db::Guard Db::lock() const { return Guard(impl_->mutex, impl_->db); }

const std::filesystem::path& Db::path() const { return impl_->path; }

Result<void> Db::begin_immediate(Conn& conn) { return conn.exec_script("BEGIN IMMEDIATE"); }

Result<void> Db::commit(Conn& conn) {
  auto done = conn.exec_script("COMMIT");
  if (!done) rollback_quietly(conn);
  return done;
}

void Db::rollback_quietly(Conn& conn) {
  // The failure that led here is what the caller reports; a rollback that
  // fails too leaves SQLite to end the transaction when the connection goes.
  if (conn.in_transaction()) (void)conn.exec_script("ROLLBACK");
}

Result<std::int64_t> Db::data_version() const {
  auto guard = lock();
  return guard.conn().query_int64("PRAGMA data_version");
}

}  // namespace qarn_core
