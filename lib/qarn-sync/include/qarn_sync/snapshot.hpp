// Row snapshots: the current rows of one entity turned into an op's body,
// always the whole entity, never a difference, or a tombstone when it has no
// rows left. The outbox takes one each time it stamps a changed entity. Only
// reads, on the caller's connection and inside the caller's transaction.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_core/db/db.hpp"
#include "qarn_sync/entity_kind.hpp"
#include "qarn_sync/ops.hpp"

namespace qarn_sync::ops {

// Every table of the kind (an empty list for one without rows), and for
// meeting_speakers the identities its speakers point to. A database failure
// (a refused BLOB included) is returned unchanged.
qarn_core::Result<Body> snapshot(qarn_core::Conn& conn, EntityKind kind, std::string_view entity_id);

// "SELECT * FROM "{table}" WHERE {condition} ORDER BY {order}" with the
// entity id bound as its one parameter, each row an object of its columns:
// NULL as null, integers, finite reals (others as null), text (bytes that
// are not UTF-8 as U+FFFD), and BLOBs as Base64 text in a `sealed` column
// only; a BLOB anywhere else fails. The table is quoted as one identifier;
// the condition and order are SQL inserted as they are, so callers pass only
// the fixed texts of the kinds, never outside input.
qarn_core::Result<std::vector<nlohmann::json>> select_rows(qarn_core::Conn& conn, std::string_view table,
                                                           std::string_view condition, std::string_view entity_id,
                                                           std::string_view order,
                                                           std::span<const std::string_view> sealed);

}  // namespace qarn_sync::ops
