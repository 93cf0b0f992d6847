// Synced operations: one op is the complete current state of one entity of
// the library (all its rows, as JSON objects of plain values) or the news
// that it is gone, stamped with a clock value. The outbox makes ops from
// local rows, the push frames and seals them, other devices apply them with
// the newest clock winning per entity.
//
// The JSON form is the plaintext inside every sealed frame and is stored in
// the outbox and among parked ops, so every device writes it byte for byte
// the same: compact, keys in UTF-8 byte order inside the data, raw UTF-8,
// integers kept apart from floats, floats in their shortest round-trip form.
// It is read strictly: a repeated key is refused rather than one copy
// silently winning.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "qarn_sync/entity_kind.hpp"
#include "qarn_sync/error.hpp"
#include "qarn_sync/hlc.hpp"

namespace qarn_sync {

// The entity no longer exists on the device that made the op.
struct Tombstone {
  friend bool operator==(const Tombstone&, const Tombstone&) = default;
};

// An entity's rows, or a tombstone. A value holds an object with "tables"
// (table name → array of row objects) and, for meeting_speakers only,
// "identities" (the identity rows its speakers point to).
struct Body {
  std::variant<nlohmann::json, Tombstone> content;

  static Body value(nlohmann::json data) { return Body{std::move(data)}; }
  static Body tombstone() { return Body{Tombstone{}}; }

  bool is_tombstone() const { return std::holds_alternative<Tombstone>(content); }
  // The value's data; none for a tombstone.
  const nlohmann::json* data() const { return std::get_if<nlohmann::json>(&content); }
  nlohmann::json* data() { return std::get_if<nlohmann::json>(&content); }

  friend bool operator==(const Body&, const Body&) = default;
};

// Ops are plain values; a copy is a deep copy.
struct Op {
  std::string op_id;
  Hlc hlc;
  EntityKind entity = EntityKind::Meeting;
  std::string entity_id;
  Body body;

  // The checks every received and every retried parked op passes before the
  // database is touched; the first failure is a Protocol error.
  Result<void> validate() const;

  friend bool operator==(const Op&, const Op&) = default;
};

// The compact JSON text of an op, keys "op_id", "hlc", "entity",
// "entity_id", "body" in that order.
std::string write_op(const Op& op);
// The body alone, as the outbox stores it: "kind" first, then "data".
std::string write_body(const Body& body);

// An op from its JSON (a pulled frame or a parked op). All five keys are
// required, none may repeat, unknown keys are skipped, only white space may
// follow. A failure is Core's JSON error naming what was wrong and where;
// a bad clock names "not a sync clock value", an unknown entity name makes
// the op unreadable.
Result<Op> read_op(std::string_view json);
// A body from its JSON (an outbox row).
Result<Body> read_body(std::string_view json);

// The five texts of an outbox row → the op. Protocol "an outbox op has an
// unknown kind", "an outbox op body is damaged", or the clock's own error.
Result<Op> op_from_outbox_row(std::string op_id, std::string_view hlc, std::string_view entity, std::string entity_id,
                              std::string_view body);

}  // namespace qarn_sync
