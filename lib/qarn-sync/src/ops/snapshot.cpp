#include "qarn_sync/snapshot.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/core.h>

#include "qarn_support/utf8.hpp"
#include "sql_ident.hpp"
#include "qarn_sync/base64.hpp"

namespace qarn_sync::ops {
namespace {

using nlohmann::json;
using qarn_core::Error;

struct Finalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// The rows of a whole entity are read column by column whatever the table's
// shape, which the library's typed row reader does not offer, so this one
// statement is driven directly.
qarn_core::Result<Statement> prepare(qarn_core::Conn& conn, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(conn.raw(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
    return qarn_core::fail(conn.last_error());
  return Statement(raw);
}

std::string_view text_at(sqlite3_stmt* stmt, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  return p == nullptr ? std::string_view()
                      : std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
}

// One row as a JSON object keyed by the statement's column names.
qarn_core::Result<json> row_json(sqlite3_stmt* stmt, std::span<const std::string_view> sealed) {
  auto row = json::object();
  const int columns = sqlite3_column_count(stmt);
  for (int col = 0; col < columns; ++col) {
    const std::string_view name = sqlite3_column_name(stmt, col);
    json value;
    switch (sqlite3_column_type(stmt, col)) {
      case SQLITE_INTEGER: value = static_cast<std::int64_t>(sqlite3_column_int64(stmt, col)); break;
      case SQLITE_FLOAT: {
        const double real = sqlite3_column_double(stmt, col);
        if (std::isfinite(real)) value = real;
        break;
      }
      case SQLITE_TEXT: value = qarn_support::lossy_utf8(text_at(stmt, col)); break;
      case SQLITE_BLOB: {
        if (std::ranges::find(sealed, name) == sealed.end())
          return qarn_core::fail(
              Error::sqlite(SQLITE_MISMATCH, SQLITE_MISMATCH,
                            fmt::format("invalid column type blob at index {}, name {}", col, name)));
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, col));
        value = to_base64({p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col))});
        break;
      }
      default: break;  // NULL
    }
    row[std::string(name)] = std::move(value);
  }
  return row;
}

}  // namespace

qarn_core::Result<std::vector<json>> select_rows(qarn_core::Conn& conn, std::string_view table,
                                                 std::string_view condition, std::string_view entity_id,
                                                 std::string_view order, std::span<const std::string_view> sealed) {
  auto stmt = QARN_TRY(
      prepare(conn, fmt::format("SELECT * FROM {} WHERE {} ORDER BY {}", quoted_identifier(table), condition, order)));
  const int parameters = sqlite3_bind_parameter_count(stmt.get());
  if (parameters != 1)
    return qarn_core::fail(Error::sqlite(SQLITE_RANGE, SQLITE_RANGE,
                                         fmt::format("wrong number of parameters: 1 given, {} expected", parameters)));
  if (sqlite3_bind_text64(stmt.get(), 1, entity_id.data(), entity_id.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK)
    return qarn_core::fail(conn.last_error());
  std::vector<json> rows;
  for (;;) {
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) return rows;
    if (rc != SQLITE_ROW) return qarn_core::fail(conn.last_error());
    rows.push_back(QARN_TRY(row_json(stmt.get(), sealed)));
  }
}

qarn_core::Result<Body> snapshot(qarn_core::Conn& conn, EntityKind kind, std::string_view entity_id) {
  auto tables = json::object();
  bool any_rows = false;
  for (const auto& spec : tables_of(kind)) {
    const auto condition = fmt::format("\"{}\" = ?1", spec.key);
    auto rows = QARN_TRY(select_rows(conn, spec.table, condition, entity_id, spec.order, spec.sealed));
    any_rows = any_rows || !rows.empty();
    tables[std::string(spec.table)] = std::move(rows);
  }
  if (!any_rows) return Body::tombstone();
  auto data = json::object();
  data["tables"] = std::move(tables);
  if (kind == EntityKind::MeetingSpeakers) {
    auto identities = QARN_TRY(select_rows(conn, "identities",
                                           "id IN (SELECT identity_id FROM meeting_speakers WHERE meeting_id = ?1)",
                                           entity_id, "id", {}));
    data["identities"] = std::move(identities);
  }
  return Body::value(std::move(data));
}

}  // namespace qarn_sync::ops
