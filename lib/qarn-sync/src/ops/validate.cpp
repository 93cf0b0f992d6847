// The checks of a received op, before anything of it reaches the database.
#include <algorithm>

#include <fmt/core.h>

#include "qarn_sync/ops.hpp"

namespace qarn_sync {
namespace {

using nlohmann::json;

SyncError has(EntityKind kind, std::string_view what) {
  return SyncError::protocol(fmt::format("an op for {} has {}", as_str(kind), what));
}

bool plain(const json& value) { return !value.is_array() && !value.is_object(); }

bool all_plain(const json& row) {
  return std::ranges::all_of(row.items(), [](const auto& column) { return plain(column.value()); });
}

Result<void> check_rows(const Op& op, const TableSpec& spec, const json& rows) {
  if (!rows.is_array()) return std::unexpected(has(op.entity, "rows that are not a list"));
  if (!spec.many && rows.size() > 1) return std::unexpected(has(op.entity, "more than one row"));
  for (const auto& row : rows) {
    if (!row.is_object()) return std::unexpected(has(op.entity, "a row that is not an object"));
    auto key = row.find(spec.key);
    if (key == row.end() || !key->is_string() || key->get_ref<const std::string&>() != op.entity_id)
      return std::unexpected(has(op.entity, "a row that belongs to another entity"));
    if (!all_plain(row)) return std::unexpected(has(op.entity, "a value that is not a plain column value"));
  }
  return {};
}

Result<void> check_identities(const Op& op, const json& identities) {
  if (op.entity != EntityKind::MeetingSpeakers) return std::unexpected(has(op.entity, "identities"));
  if (!identities.is_array()) return std::unexpected(has(op.entity, "identities that are not a list"));
  for (const auto& identity : identities) {
    if (!identity.is_object()) return std::unexpected(has(op.entity, "an identity that is not an object"));
    auto id = identity.find("id");
    if (id == identity.end() || !id->is_string() || !is_ulid(id->get_ref<const std::string&>()))
      return std::unexpected(has(op.entity, "an identity without a ULID id"));
    if (!all_plain(identity)) return std::unexpected(has(op.entity, "a value that is not a plain column value"));
  }
  return {};
}

}  // namespace

Result<void> Op::validate() const {
  if (!is_ulid(op_id)) return std::unexpected(SyncError::protocol("an op id is not a ULID"));
  QARN_CHECK(check_id(entity, entity_id));
  const json* data = body.data();
  if (data == nullptr) return {};
  if (!data->is_object()) return std::unexpected(has(entity, "a body that is not an object"));
  auto tables = data->find("tables");
  if (tables == data->end() || !tables->is_object()) return std::unexpected(has(entity, "no tables"));
  const auto specs = tables_of(entity);
  // The object keeps its keys in byte order, so the first failure is the
  // same on every device.
  for (const auto& [name, rows] : tables->items()) {
    auto spec = std::ranges::find(specs, std::string_view(name), &TableSpec::table);
    if (spec == specs.end()) return std::unexpected(has(entity, "a table that is not part of it"));
    QARN_CHECK(check_rows(*this, *spec, rows));
  }
  if (auto identities = data->find("identities"); identities != data->end())
    QARN_CHECK(check_identities(*this, *identities));
  return {};
}

}  // namespace qarn_sync
