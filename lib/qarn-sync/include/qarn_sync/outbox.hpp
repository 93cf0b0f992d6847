// Sync's bookkeeping inside the library database. Triggers of the schema mark
// every locally changed entity in `sync_dirty` while sync is on; stamping
// turns each mark into one op of `sync_outbox` (the entity's whole rows and a
// new clock value), records the entity's version in `entity_versions` for
// last-writer-wins, and the push reads the unsent ops back, oldest clock
// first, and marks them sent. `sync_state` holds this device's id, its clock
// and the other keys of sync.
//
// The functions ending in `_in` (and the state, clock and version ones) run
// on the caller's connection inside the caller's transaction; the others take
// the handle and open their own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/db/migrations.hpp"
#include "qarn_sync/entity_kind.hpp"
#include "qarn_sync/error.hpp"
#include "qarn_sync/hlc.hpp"
#include "qarn_sync/ops.hpp"

namespace qarn_sync::outbox {

// Baseline versions of the seeded collections; both sort before every clock
// reading. A collection at the seed baseline goes out once at it, one at the
// blank baseline (cleared by a new install) only once edited.
inline constexpr std::string_view kSeedBaseline = qarn_core::migrations::kSeedBaseline;
inline constexpr std::string_view kBlankSeedBaseline = qarn_core::migrations::kBlankBaseline;

// The mark time of an entity that goes out at the version it already has.
inline constexpr std::int64_t kUnchanged = 0;

// The kinds version: how many of the kinds in `EntityKind` order this build
// syncs. Version 2 added the kinds from `MeetingBrief` onward.
inline constexpr std::uint32_t kKindsVersion = 2;
inline constexpr std::size_t kFirstKindOfVersion2 = static_cast<std::size_t>(EntityKind::MeetingBrief);

inline constexpr std::string_view kNotSetUp = "Sync is not set up on this database.";

// `sync_state` keys of this module.
namespace keys {
inline constexpr std::string_view kEnabled = "enabled";
inline constexpr std::string_view kDeviceId = "device_id";
inline constexpr std::string_view kKindsMarked = "kinds_marked";
inline constexpr std::string_view kPullFirst = "pull_first";
inline constexpr std::string_view kHlc = "hlc";
}  // namespace keys

// --- sync_state ---
Result<std::optional<std::string>> state_get(qarn_core::Conn& conn, std::string_view key);
Result<void> state_set(qarn_core::Conn& conn, std::string_view key, std::string_view value);
Result<void> state_delete(qarn_core::Conn& conn, std::string_view key);
// This device's sync id; Config "Sync is not set up on this database." when
// it is missing or not 1 to 64 printable characters without spaces.
Result<std::string> device_in(qarn_core::Conn& conn);

// --- turning sync on ---
// Turns sync on under `device_id`. The first time, and under a new id, every
// synced row is marked; under the same id again only kinds this database has
// not marked yet are.
Result<void> enable_in(qarn_core::Conn& conn, std::string_view device_id);
// Marks every synced row not at a baseline version. `again` (sync turned on
// under a new id, or its log replaced) marks with `kUnchanged`, so entities
// go out at the versions they have and deletions go out again.
Result<void> mark_all_in(qarn_core::Conn& conn, bool again);
// Marks the rows of the kinds added by kinds version 2 that have no version.
Result<void> mark_new_kinds_in(qarn_core::Conn& conn);

// --- stamping ---
// Stamps every mark into the outbox; gives the number of ops stamped. Marks
// are stamped oldest first in short transactions of their own, so the
// recorder and the other writers are never held off for long.
qarn_core::Result<std::size_t> stamp_all(const qarn_core::Db& db);
// One entity's mark → one unsent op, superseding an older unsent one.
Result<void> stamp_in(qarn_core::Conn& conn, std::string_view device_id, EntityKind kind, std::string_view entity_id);
// Stamps the entity only when it holds a mark.
Result<void> stamp_if_dirty(qarn_core::Conn& conn, EntityKind kind, std::string_view entity_id);
// Stamps the marked meeting speakers of every meeting whose speakers use an
// identity that `body` carries, before those identities are overwritten.
Result<void> stamp_identity_users(qarn_core::Conn& conn, const Body& body);
// The "id" of every element of a value body's "identities" array.
std::vector<std::string> identity_ids(const Body& body);

// --- pending ops ---
// Up to `limit` unsent ops, oldest clock first, leaving out the kinds the
// selection holds and `except`. A row that does not read back stays in the
// outbox and is passed over, so it never holds back the changes behind it.
Result<std::vector<Op>> pending_except(const qarn_core::Db& db, std::size_t limit, std::span<const EntityKind> except);
// Marks and unsent ops outside the held kinds and `except`.
Result<std::uint64_t> pending_count_except(const qarn_core::Db& db, std::span<const EntityKind> except);
Result<bool> is_pending(const qarn_core::Db& db, EntityKind kind, std::string_view entity_id);
// Whether the push must pull first: set by every `mark_all_in`, cleared by a
// complete pull.
Result<bool> must_pull_first(const qarn_core::Db& db);
Result<void> pulled_in(qarn_core::Conn& conn);
// Marks the ops sent, then removes the sent ops stamped over a day before
// `now_ms` (default: now).
Result<void> mark_sent_in(qarn_core::Conn& conn, std::span<const std::string> op_ids);
Result<void> mark_sent_in(qarn_core::Conn& conn, std::span<const std::string> op_ids, std::int64_t now_ms);

// --- clock and versions ---
Result<std::optional<Hlc>> load_hlc(qarn_core::Conn& conn);
Result<void> save_hlc(qarn_core::Conn& conn, const Hlc& hlc);
// The version stored for an entity name ("identity" besides the kind names).
Result<std::optional<Hlc>> version_named(qarn_core::Conn& conn, std::string_view entity, std::string_view entity_id);
Result<void> set_version(qarn_core::Conn& conn, EntityKind kind, std::string_view entity_id, const Hlc& hlc,
                         bool deleted);
Result<void> set_version_named(qarn_core::Conn& conn, std::string_view entity, std::string_view entity_id,
                               const Hlc& hlc, bool deleted);

}  // namespace qarn_sync::outbox
