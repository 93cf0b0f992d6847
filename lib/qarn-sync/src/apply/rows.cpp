// Rows of another device are outside input. Column names are taken from the
// local table's own definition, never from the row, and every value is
// bound, so a row can only ever fill columns this table has; members this
// build does not know are ignored, columns the row lacks keep their defaults;
// a text is stored cleaned of controls.
#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "apply/steps.hpp"
#include "qarn_core/text/stored_text.hpp"
#include "qarn_sync/base64.hpp"
#include "sql_ident.hpp"

namespace qarn_sync::apply {
namespace {

using nlohmann::json;

// A value of a kept column, in the form it binds.
qarn_core::Value row_value(const json& member) {
  switch (member.type()) {
    case json::value_t::boolean: return member.get<bool>();
    case json::value_t::number_integer: return member.get<std::int64_t>();
    case json::value_t::number_unsigned: {
      const auto value = member.get<std::uint64_t>();
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(value);
      return static_cast<double>(value);
    }
    case json::value_t::number_float: return member.get<double>();
    case json::value_t::string: return std::string_view(member.get_ref<const std::string&>());
    default: return nullptr;  // null, and lists or objects, which validation refuses
  }
}

std::string upsert_clause(const std::vector<std::string_view>& kept) {
  std::string sets;
  for (const auto& column : kept) {
    if (column == "id") continue;
    if (!sets.empty()) sets += ", ";
    const auto name = quoted_identifier(column);
    sets += fmt::format("{} = excluded.{}", name, name);
  }
  if (sets.empty()) return " ON CONFLICT (\"id\") DO NOTHING";
  return " ON CONFLICT (\"id\") DO UPDATE SET " + sets;
}

}  // namespace

Result<std::vector<std::string>> columns(qarn_core::Conn& conn, std::string_view table) {
  return conn.query_all(fmt::format("PRAGMA table_info({})", quoted_identifier(table)), {},
                        [](const qarn_core::Row& row) { return row.text(1); });
}

Result<const std::vector<std::string>*> Statements::columns(qarn_core::Conn& conn, std::string_view table) {
  const std::string key(table);
  auto found = columns_.find(key);
  if (found == columns_.end()) found = columns_.emplace(key, QARN_TRY(apply::columns(conn, table))).first;
  return &found->second;
}

Result<void> insert_row(qarn_core::Conn& conn, Statements& statements, std::string_view table,
                        std::span<const std::string_view> sealed, const json& row, bool upsert) {
  const bool object = row.is_object();
  std::vector<std::pair<std::string_view, std::vector<std::uint8_t>>> sealed_bytes;
  for (const auto column : sealed) {
    const auto member = object ? row.find(column) : row.end();
    std::optional<std::vector<std::uint8_t>> bytes;
    if (object && member != row.end() && member->is_string())
      bytes = from_base64(member->get_ref<const std::string&>());
    if (!bytes) return std::unexpected(SyncError::protocol(fmt::format("an op row of {} lacks sealed data", table)));
    sealed_bytes.emplace_back(column, std::move(*bytes));
  }

  const auto* all = QARN_TRY(statements.columns(conn, table));
  std::vector<std::string_view> kept;
  for (const auto& column : *all)
    if (object && row.contains(column)) kept.emplace_back(column);
  if (kept.empty()) return std::unexpected(SyncError::protocol("an op row has no known columns"));

  std::string names;
  std::string places;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) {
      names += ", ";
      places += ", ";
    }
    names += quoted_identifier(kept[i]);
    places += fmt::format("?{}", i + 1);
  }
  auto sql = fmt::format("INSERT INTO {} ({}) VALUES ({})", quoted_identifier(table), names, places);
  if (upsert) sql += upsert_clause(kept);

  return statements.run(conn, sql, [&](qarn_core::Stmt& stmt) -> Result<void> {
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const auto index = static_cast<int>(i + 1);
      const auto found = std::ranges::find(sealed_bytes, kept[i], [](const auto& s) { return s.first; });
      if (found != sealed_bytes.end()) {
        QARN_CHECK(stmt.bind_at(index, qarn_core::Value::Blob(found->second)));
      } else if (const auto& member = row.at(kept[i]); member.is_string()) {
        // Another computer's build may not clean what its doors take in:
        // its text is kept as this library's own doors keep it.
        QARN_CHECK(stmt.bind_at(
            index, qarn_core::stored_text::cleaned(table, kept[i], member.get_ref<const std::string&>())));
      } else {
        QARN_CHECK(stmt.bind_at(index, row_value(row.at(kept[i]))));
      }
    }
    return {};
  });
}

Result<void> delete_rows(qarn_core::Conn& conn, Statements& statements, const TableSpec& spec,
                         std::string_view entity_id) {
  const auto sql =
      fmt::format("DELETE FROM {} WHERE {} = ?1", quoted_identifier(spec.table), quoted_identifier(spec.key));
  return statements.run(conn, sql, [&](qarn_core::Stmt& stmt) -> Result<void> {
    QARN_CHECK(stmt.bind_at(1, entity_id));
    return {};
  });
}

}  // namespace qarn_sync::apply
