// The steps of applying one op, shared by the files of the apply module. All
// run on the connection of the op's transaction; those that write run inside
// its savepoint with the `applying` marker set.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "../cached_statements.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_sync/entity_kind.hpp"
#include "qarn_sync/error.hpp"
#include "qarn_sync/hlc.hpp"
#include "qarn_sync/ops.hpp"

namespace qarn_sync::apply {

inline constexpr std::string_view kLogTarget = "qarn_sync::apply";

// Speaker identities travel inside meeting_speakers bodies and keep versions
// of their own under this name.
inline constexpr std::string_view kIdentityVersionName = "identity";

// --- writing rows ---
// The column lists and the insert and delete statements of the rows written,
// prepared once per connection and kept for as long as this lives: preparing
// a write compiles the table's triggers, which costs more than the write
// itself. Its cache is lent to the thread meanwhile, so the bookkeeping
// around each op is prepared once too. It lives only while its connection is
// held (see `Prepared`).
class Statements {
 public:
  // The table's column names in table order, read once.
  Result<const std::vector<std::string>*> columns(qarn_core::Conn& conn, std::string_view table);
  // Runs `sql` once with `bind(Stmt&)` filling its parameters, from the lent
  // cache: prepared on first use and reset after every run.
  template <class Bind>
  Result<void> run(qarn_core::Conn& conn, const std::string& sql, Bind&& bind) {
    auto borrowed = QARN_TRY(cached::Borrowed::of(conn, sql));
    QARN_CHECK(bind(borrowed.stmt()));
    QARN_CHECK(borrowed.stmt().step());
    return {};
  }

 private:
  std::unordered_map<std::string, std::vector<std::string>> columns_;
  cached::Cache cache_;
  cached::Lend lend_{cache_};
};

// Writes a value's rows or carries out a tombstone for the op's entity.
// `body` may differ from the op's own: the voice gate gives a filtered copy.
Result<void> write_body(qarn_core::Conn& conn, Statements& statements, const Op& op, const Body& body);
// One row into `table`. Only the table's own columns are written, named by
// the database, never by the row; `sealed` columns arrive as base64 text and
// are written as bytes. With `upsert` an existing row of the same id is
// updated.
Result<void> insert_row(qarn_core::Conn& conn, Statements& statements, std::string_view table,
                        std::span<const std::string_view> sealed, const nlohmann::json& row, bool upsert);
Result<void> delete_rows(qarn_core::Conn& conn, Statements& statements, const TableSpec& spec,
                         std::string_view entity_id);
// The table's column names in table order.
Result<std::vector<std::string>> columns(qarn_core::Conn& conn, std::string_view table);

// --- versions and marks ---
// Marks every kind that has rows under `id` as changed here.
Result<void> keep_live_in(qarn_core::Conn& conn, std::string_view id);
// Whether this device's version of the entity is a deletion.
Result<bool> deleted_here(qarn_core::Conn& conn, EntityKind kind, std::string_view entity_id);
// Deletes the op's parked row, if any.
Result<void> unpark(qarn_core::Conn& conn, std::string_view op_id);

// --- duplicates two devices made independently; the older id wins ---
// A hand-off job whose dedup key another job holds: `row` may come back
// cancelled without its key, or the other job is cancelled.
Result<void> settle_dedup_key(qarn_core::Conn& conn, nlohmann::json& row);
// Whether an import_sources row of `meeting_id` is to be written.
Result<bool> settle_content_hash(qarn_core::Conn& conn, std::string_view meeting_id, const nlohmann::json& row);
// "{label}-{last four characters of id}".
std::string loser_label(std::string_view label, std::string_view id);

// --- voice consent and identities ---
// What of a voice_sample or meeting_voice value this device's consent rules
// let it keep: the body to write (possibly filtered), or none when nothing
// is kept. A row that has to wait fails as a constraint failure carrying the
// reason.
Result<std::optional<Body>> voice_gate(qarn_core::Conn& conn, const Op& op);
enum class VoiceKeeping { Keeps, KeepsNone, NoSuchPerson };
Result<VoiceKeeping> keeps_voice(qarn_core::Conn& conn, std::string_view person_id);
// Writes one identity object of a body when its own version allows.
Result<void> upsert_identity(qarn_core::Conn& conn, Statements& statements, const Hlc& hlc,
                             nlohmann::json identity);
// Turns speaker evidence another device wrote into a naming suggestion.
Result<void> suggest_from_evidence(qarn_core::Conn& conn, std::string_view evidence_id);

}  // namespace qarn_sync::apply
