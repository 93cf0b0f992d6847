#include "client/page_steps.hpp"

#include <chrono>

#include "cached_statements.hpp"
#include "qarn_sync/outbox.hpp"
#include "qarn_sync/unreadable.hpp"
#include "qarn_sync/voicewire.hpp"

namespace qarn_sync::client::page_steps {
namespace {

constexpr std::string_view kStorePiece =
    "INSERT INTO sync_fragments (of_op, idx, total, data, received_at) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT (of_op, idx) DO NOTHING";
constexpr std::string_view kCountPieces = "SELECT COUNT(*) FROM sync_fragments WHERE of_op = ?1 AND total = ?2";
constexpr std::string_view kJoinPieces = "SELECT data FROM sync_fragments WHERE of_op = ?1 AND total = ?2 ORDER BY idx";
constexpr std::string_view kDropPieces = "DELETE FROM sync_fragments WHERE of_op = ?1";
constexpr std::string_view kStorePosition =
    "INSERT INTO sync_state (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value";
constexpr std::string_view kNoteUnknown =
    "INSERT INTO sync_state (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO NOTHING";

std::int64_t now_unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

template <class T>
Result<T> fail_with(qarn_core::Result<T> r) {
  return std::unexpected(SyncError(std::move(r).error()));
}

}  // namespace

Result<void> store_position_in(qarn_core::Conn& conn, std::string_view seq) {
  auto stored = cached::execute(conn, kStorePosition, {selection::keys::kPullAfter, seq});
  if (!stored) return std::unexpected(SyncError(std::move(stored).error()));
  return {};
}

Result<void> record_entry_in(qarn_core::Conn& conn, Opening opening, std::string_view device, std::string_view seq) {
  if (opening == Opening::DidNotOpen) {
    if (auto noted = unreadable::note_in(conn, device, seq); !noted) return std::unexpected(noted.error());
  } else if (opening == Opening::Opened) {
    if (auto noted = unreadable::opened_in(conn, device, seq); !noted) return std::unexpected(noted.error());
  }
  return store_position_in(conn, seq);
}

Result<bool> record_entry(const qarn_core::Db& db, const MadeFor& made_for, Opening opening, std::string_view device,
                          std::string_view seq) {
  return db.with_tx([&](qarn_core::Conn& conn) -> Result<bool> {
    auto held = made_for.holds(conn);
    if (!held || !*held) return held;
    if (auto recorded = record_entry_in(conn, opening, device, seq); !recorded)
      return std::unexpected(recorded.error());
    return true;
  });
}

Result<Collected> store_piece(const qarn_core::Db& db, const MadeFor& made_for, std::string_view of_op,
                              std::uint32_t idx, std::uint32_t total, std::string_view data,
                              std::string_view previous) {
  return db.with_tx([&](qarn_core::Conn& conn) -> Result<Collected> {
    auto held = made_for.holds(conn);
    if (!held) return std::unexpected(std::move(held).error());
    if (!*held) return Collected{Collected::Kind::Stale, std::nullopt};
    const qarn_core::Value::Blob bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    auto stored = conn.execute(kStorePiece, {of_op, static_cast<std::int64_t>(idx), static_cast<std::int64_t>(total),
                                             bytes, now_unix_ms()});
    if (!stored) return fail_with<Collected>(qarn_core::fail(std::move(stored).error()));
    if (auto noted = selection::first_piece_in(conn, of_op, previous); !noted) return std::unexpected(noted.error());
    auto count = conn.query_int64(kCountPieces, {of_op, static_cast<std::int64_t>(total)});
    if (!count) return fail_with<Collected>(qarn_core::fail(std::move(count).error()));
    if (*count < static_cast<std::int64_t>(total)) return Collected{Collected::Kind::Partial, std::nullopt};
    // Joined as bytes: a cut between pieces may fall inside a UTF-8
    // character, so the text is read only once it is whole.
    std::vector<char> joined;
    auto each = conn.each(kJoinPieces, {of_op, static_cast<std::int64_t>(total)}, [&](const qarn_core::Row& row) {
      auto piece = row.blob(0);
      joined.insert(joined.end(), piece.begin(), piece.end());
      std::fill(piece.begin(), piece.end(), std::uint8_t{0});
    });
    if (!each) {
      qarn_core::Secret wiped(std::move(joined));
      return fail_with<Collected>(qarn_core::fail(std::move(each).error()));
    }
    return Collected{Collected::Kind::Joined, qarn_core::Secret(std::move(joined))};
  });
}

Result<void> forget_pieces_in(qarn_core::Conn& conn, std::string_view of_op) {
  if (auto dropped = conn.execute(kDropPieces, {of_op}); !dropped) return std::unexpected(SyncError(dropped.error()));
  if (auto taken = selection::take_first_piece_in(conn, of_op); !taken) return std::unexpected(taken.error());
  return {};
}

Result<void> drop_pieces_in(qarn_core::Conn& conn, std::string_view of_op, std::string_view seq) {
  if (auto forgotten = forget_pieces_in(conn, of_op); !forgotten) return forgotten;
  return store_position_in(conn, seq);
}

Result<bool> set_aside(const qarn_core::Db& db, const MadeFor& made_for, std::string_view of_op,
                       std::string_view seq) {
  return db.with_tx([&](qarn_core::Conn& conn) -> Result<bool> {
    auto held = made_for.holds(conn);
    if (!held || !*held) return held;
    if (auto dropped = drop_pieces_in(conn, of_op, seq); !dropped) return std::unexpected(dropped.error());
    return true;
  });
}

Result<bool> unknown_kind(const qarn_core::Db& db, const MadeFor& made_for, const PositionFn& position,
                          const AfterFn& after) {
  return db.with_tx([&](qarn_core::Conn& conn) -> Result<bool> {
    auto held = made_for.holds(conn);
    if (!held || !*held) return held;
    auto from = position(conn);
    if (!from) return std::unexpected(std::move(from).error());
    auto noted = conn.execute(kNoteUnknown, {selection::keys::kSkippedUnknown, *from});
    if (!noted) return std::unexpected(SyncError(noted.error()));
    if (auto done = after(conn); !done) return std::unexpected(done.error());
    return true;
  });
}

Result<std::optional<bool>> skip_unselected(const qarn_core::Db& db, const MadeFor& made_for, bool with_voice,
                                            EntityKind kind, const PositionFn& position, const AfterFn& after) {
  const auto category = category_of(kind);
  return db.with_tx([&](qarn_core::Conn& conn) -> Result<std::optional<bool>> {
    auto held = made_for.holds(conn);
    if (!held) return std::unexpected(std::move(held).error());
    if (!*held) return std::optional<bool>{};
    bool skip = voicewire::carries_voice(kind) && !with_voice;
    if (!skip) {
      auto selected = selection::load_in(conn);
      if (!selected) return std::unexpected(std::move(selected).error());
      skip = !selected->has(category);
    }
    // Nothing is written for an op that goes on; the empty transaction
    // commits nothing.
    if (!skip) return std::optional<bool>{false};
    auto from = position(conn);
    if (!from) return std::unexpected(std::move(from).error());
    if (auto noted = selection::skipped_in(conn, category, *from); !noted) return std::unexpected(noted.error());
    if (auto done = after(conn); !done) return std::unexpected(done.error());
    return std::optional<bool>{true};
  });
}

}  // namespace qarn_sync::client::page_steps
