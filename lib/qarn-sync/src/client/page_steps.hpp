// The transactions of receiving a page. Each is one BEGIN IMMEDIATE
// transaction whose first act is `MadeFor::holds`; when that answers false
// nothing is written and the step answers so (false, none or Stale).
#pragma once

#include <optional>
#include <string_view>

#include "qarn_sync/client.hpp"
#include "qarn_sync/selection.hpp"

namespace qarn_sync::client::page_steps {

enum class Opening { NotTried, Opened, DidNotOpen };

// The entry dealt with: its unreadable note and the position past it, in
// the caller's transaction or in one of its own.
Result<void> record_entry_in(qarn_core::Conn& conn, Opening opening, std::string_view device, std::string_view seq);
Result<bool> record_entry(const qarn_core::Db& db, const MadeFor& made_for, Opening opening, std::string_view device,
                          std::string_view seq);
// Stores one piece; joins them once all are there.
Result<Collected> store_piece(const qarn_core::Db& db, const MadeFor& made_for, std::string_view of_op,
                              std::uint32_t idx, std::uint32_t total, std::string_view data,
                              std::string_view previous);
// The pieces of an op and its note go.
Result<void> forget_pieces_in(qarn_core::Conn& conn, std::string_view of_op);
// The same, and the position moves past `seq`.
Result<void> drop_pieces_in(qarn_core::Conn& conn, std::string_view of_op, std::string_view seq);
Result<bool> set_aside(const qarn_core::Db& db, const MadeFor& made_for, std::string_view of_op,
                       std::string_view seq);
// An op of a kind this build does not know: the first such position is kept.
Result<bool> unknown_kind(const qarn_core::Db& db, const MadeFor& made_for, const PositionFn& position,
                          const AfterFn& after);
// None when replaced; true when the op was skipped (its category is off, or a
// voice kind without the voice key).
Result<std::optional<bool>> skip_unselected(const qarn_core::Db& db, const MadeFor& made_for, bool with_voice,
                                            EntityKind kind, const PositionFn& position, const AfterFn& after);

Result<void> store_position_in(qarn_core::Conn& conn, std::string_view seq);

// While a page is received its ops commit without waiting for the disk, and
// `settle` (called before the page's last commit, and when this goes) puts
// the connection's own setting back, so that last commit waits for all of
// them: in write-ahead-log mode a commit that syncs makes every earlier one
// durable too. A crash in between loses a tail of ops together with the
// position past them, which the next pull reads again; waiting on the disk
// for two commits per op was most of the time a page took.
class PageSync {
 public:
  explicit PageSync(const qarn_core::Db& db);
  ~PageSync() { settle(); }
  PageSync(const PageSync&) = delete;
  PageSync& operator=(const PageSync&) = delete;

  void settle();

 private:
  const qarn_core::Db& db_;
  std::optional<std::int64_t> restore_;  // the level to put back, when lowered
};

}  // namespace qarn_sync::client::page_steps
