// Applying the ops of the user's other devices to this library. Each op runs
// in a transaction of its own: the newest clock wins per entity, a tombstone
// deletes, and the rows it writes never become local changes (the change
// triggers stay quiet while the `applying` row of `sync_state` is present
// inside the op's savepoint). An op whose rows do not fit yet (a row that
// needs one that has not arrived, a voice row waiting for its person or
// speakers) is parked in `sync_parked` and tried again on every pull, oldest
// clock first. Voice rows are checked against this device's consent rules
// before anything of them is written. Files are never touched here: a meeting
// another device deleted is listed in `sync_removed_meetings` for the
// recordings worker.
//
// The pull calls `remote_while` for each received op and
// `retry_parked_while` once per pull.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_sync/error.hpp"
#include "qarn_sync/ops.hpp"

namespace qarn_sync::apply {

// The outcome of one op.
struct Applied {
  enum class Kind {
    Done,     // in force here, its version recorded (also when the voice gate kept none of its rows)
    Skipped,  // changes nothing here; no version recorded
    Parked,   // stored in `sync_parked` to be tried again
  };
  Kind kind = Kind::Done;
  std::string reason;  // why it was parked

  static Applied done() { return {Kind::Done, {}}; }
  static Applied skipped() { return {Kind::Skipped, {}}; }
  static Applied parked(std::string why) { return {Kind::Parked, std::move(why)}; }

  friend bool operator==(const Applied&, const Applied&) = default;
};

class Statements;

// What applying prepares on the database's connection, kept across the ops
// of one holder's life (a pull page, one retry of the parked ops) so that an
// insert is not prepared again, with the table's triggers, for every op.
// It finalizes its statements under the database's lock when it goes: it
// must go before the database and never while that lock is held.
class Prepared {
 public:
  explicit Prepared(const qarn_core::Db& db);
  ~Prepared();
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;

  Statements& statements() { return *statements_; }

 private:
  const qarn_core::Db& db_;
  std::unique_ptr<Statements> statements_;
};

// Asked inside every op's transaction: false stops before the op is applied
// (the sync client passes whether its configuration still holds).
using Check = std::function<Result<bool>(qarn_core::Conn&)>;
// Runs in the op's transaction after it was applied (the pull records its
// relay position there); its failure rolls the op back.
using After = std::function<Result<void>(qarn_core::Conn&)>;

// Validates the op and applies it in one BEGIN IMMEDIATE transaction. None
// when the check said stop. An error rolls back everything the op did,
// the clock included. `prepared`, made on `db`, keeps its statements for
// the next op.
Result<std::optional<Applied>> remote_while(const qarn_core::Db& db, Prepared& prepared, const Op& op,
                                            const Check& check, const After& after);
// Tries every parked op again, oldest clock first, each in its own
// transaction, leaving those of categories this device does not select (and,
// without this device's voice key, the voice kinds) parked. A parked op that
// is damaged or cannot be written is dropped. Gives the number applied, or
// none when the check said stop.
Result<std::optional<std::size_t>> retry_parked_while(const qarn_core::Db& db, const Check& check,
                                                      bool with_voice);

// One validated op on a connection inside the caller's transaction.
// Constraint failures do not surface as errors but park the op. The first
// form prepares its statements for this op alone.
Result<Applied> remote_in(qarn_core::Conn& conn, const Op& op);
Result<Applied> remote_in(qarn_core::Conn& conn, Statements& statements, const Op& op);

// At most this many parked voice samples wait for their speaker.
inline constexpr std::size_t kParkedVoiceSampleCap = 500;

// Stores the op in `sync_parked`; parking it again only replaces the reason.
Result<void> park(qarn_core::Conn& conn, const Op& op, std::string_view reason);
// The failure's message when the error is a database constraint failure.
std::optional<std::string> constraint_reason(const SyncError& error);

}  // namespace qarn_sync::apply
