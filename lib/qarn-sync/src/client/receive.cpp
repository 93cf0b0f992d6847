// Receiving one page of the relay's log: each entry is opened with the sync
// key, joined with its other pieces when it came in several, handed to the
// apply step, and the stored position moves past it, whatever became of it:
// in the transaction that dealt with the op when the op got that far, so an
// op and the position past it are committed together, else in one of its
// own.
#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "client/page_steps.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/apply.hpp"
#include "qarn_sync/base64.hpp"
#include "qarn_sync/crypto.hpp"
#include "qarn_sync/envelope.hpp"
#include "qarn_sync/ops.hpp"
#include "qarn_sync/outbox.hpp"
#include "qarn_sync/voicewire.hpp"

namespace qarn_sync::client {
namespace {

using page_steps::Opening;

constexpr std::string_view kNotBase64 = "a relay op is not base64";
constexpr std::string_view kWrongPieceId = "an op piece is stored under the wrong id";
constexpr std::string_view kNotAnOp = "a sealed op is not an op this build can read";
constexpr std::string_view kOtherId = "an op was sealed under another id";

bool is_damage(const SyncError& error) {
  return error.is(SyncError::Kind::Sealed) || error.is(SyncError::Kind::Protocol);
}

// An op of a newer build: an object carrying the id it was sealed under and
// an entity name this build does not know.
bool of_unknown_kind(std::string_view json, std::string_view expected_id) {
  auto value = nlohmann::json::parse(json, nullptr, false);
  if (!value.is_object()) return false;
  const auto op_id = value.find("op_id");
  const auto entity = value.find("entity");
  if (op_id == value.end() || entity == value.end() || !op_id->is_string() || !entity->is_string()) return false;
  return op_id->get_ref<const std::string&>() == expected_id &&
         !entity_kind_from_name(entity->get_ref<const std::string&>());
}

// What one entry came to: applied count, or the error that ends its
// handling; `recorded` once the entry's bookkeeping was written with it.
struct EntryOutcome {
  Opening opening = Opening::NotTried;
  Result<std::uint64_t> applied = 0;
  bool recorded = false;
};

EntryOutcome deal_with(const qarn_core::Db& db, apply::Prepared& prepared, const Keys& keys, const MadeFor& made_for,
                       const PulledOp& entry, const std::string& device, const std::string& previous) {
  EntryOutcome out;
  const auto record = [&out, &entry, &device](qarn_core::Conn& conn) -> Result<void> {
    auto recorded = page_steps::record_entry_in(conn, Opening::Opened, device, entry.seq);
    if (recorded) out.recorded = true;
    return recorded;
  };
  auto bytes = from_base64(entry.blob);
  if (!bytes) {
    out.applied = std::unexpected(SyncError::protocol(std::string(kNotBase64)));
    return out;
  }
  auto opened = crypto::open(keys.sync, *bytes, crypto::bytes_of(entry.op_id));
  if (!opened) {
    out.opening = Opening::DidNotOpen;
    out.applied = std::unexpected(std::move(opened).error());
    return out;
  }
  out.opening = Opening::Opened;
  // `opened` wipes the plaintext when this function returns.
  auto frame = envelope::parse(opened->text());
  if (!frame) {
    out.applied = std::unexpected(std::move(frame).error());
    return out;
  }
  if (const auto* whole = std::get_if<envelope::Whole>(&*frame)) {
    const PositionFn position = [&previous](qarn_core::Conn&) -> Result<std::string> { return previous; };
    const AfterFn after = record;
    out.applied = apply_json_then(db, prepared, keys, whole->json, entry.op_id, made_for, position, after);
    return out;
  }
  const auto& piece = std::get<envelope::Piece>(*frame);
  const auto expected = envelope::piece_id(piece.op_id, piece.index);
  if (!expected || *expected != entry.op_id) {
    out.applied = std::unexpected(SyncError::protocol(std::string(kWrongPieceId)));
    return out;
  }
  const std::string of_op(piece.op_id);
  auto collected = page_steps::store_piece(db, made_for, of_op, piece.index, piece.count, piece.bytes, previous);
  if (!collected) {
    out.applied = std::unexpected(std::move(collected).error());
    return out;
  }
  if (collected->kind == Collected::Kind::Stale) {
    out.applied = std::unexpected(replaced());
    return out;
  }
  if (collected->kind == Collected::Kind::Partial) return out;
  const std::string piece_key = fmt::format("{}{}", selection::keys::kPiecePrefix, of_op);
  const PositionFn position = [&piece_key, &previous](qarn_core::Conn& conn) -> Result<std::string> {
    auto noted = outbox::state_get(conn, piece_key);
    if (!noted) return std::unexpected(std::move(noted).error());
    return noted->value_or(previous);
  };
  // The entry's bookkeeping moves the position past it.
  const AfterFn after = [&of_op, &record](qarn_core::Conn& conn) -> Result<void> {
    if (auto forgotten = page_steps::forget_pieces_in(conn, of_op); !forgotten) return forgotten;
    return record(conn);
  };
  out.applied = apply_json_then(db, prepared, keys, collected->joined->text(), of_op, made_for, position, after);
  if (!out.applied && is_damage(out.applied.error())) {
    // A damaged op leaves no pieces behind.
    auto aside = page_steps::set_aside(db, made_for, of_op, entry.seq);
    if (!aside) out.applied = std::unexpected(std::move(aside).error());
    else if (!*aside) out.applied = std::unexpected(replaced());
  }
  return out;
}

}  // namespace

Result<std::uint64_t> apply_json_then(const qarn_core::Db& db, apply::Prepared& prepared, const Keys& keys,
                                      std::string_view json, std::string_view expected_id, const MadeFor& made_for,
                                      const PositionFn& position, const AfterFn& after) {
  auto read = read_op(json);
  if (!read) {
    if (!of_unknown_kind(json, expected_id)) return std::unexpected(SyncError::protocol(std::string(kNotAnOp)));
    auto noted = page_steps::unknown_kind(db, made_for, position, after);
    if (!noted) return std::unexpected(std::move(noted).error());
    if (!*noted) return std::unexpected(replaced());
    return 0;
  }
  Op op = std::move(*read);
  if (op.op_id != expected_id) return std::unexpected(SyncError::protocol(std::string(kOtherId)));
  if (category_of(op.entity) != SyncCategory::Core) {
    auto skipped = page_steps::skip_unselected(db, made_for, keys.voice != nullptr, op.entity, position, after);
    if (!skipped) return std::unexpected(std::move(skipped).error());
    if (!*skipped) return std::unexpected(replaced());
    if (**skipped) return 0;
  }
  if (voicewire::carries_voice(op.entity) && keys.voice != nullptr) {
    auto local = voicewire::to_local(op, keys.sync, *keys.voice);
    if (!local) return std::unexpected(std::move(local).error());
    op = std::move(*local);
  }
  const apply::Check check = [&made_for](qarn_core::Conn& conn) { return made_for.holds(conn); };
  const apply::After then = [&after](qarn_core::Conn& conn) { return after(conn); };
  auto applied = apply::remote_while(db, prepared, op, check, then);
  if (!applied) return std::unexpected(std::move(applied).error());
  if (!*applied) return std::unexpected(replaced());
  return (*applied)->kind == apply::Applied::Kind::Done ? 1 : 0;
}

Result<Received> receive_all(const qarn_core::Db& db, const Keys& keys, const MadeFor& made_for,
                             std::string_view after, const std::vector<PulledOp>& page) {
  Received received;
  apply::Prepared prepared(db);
  page_steps::PageSync sync(db);
  std::string previous(after);
  for (const auto& entry : page) {
    const std::string device = entry.device.value_or(std::string(unreadable::kUnknownDevice));
    // The page's last commit waits for the disk, and with it every earlier one.
    if (&entry == &page.back()) sync.settle();
    auto outcome = deal_with(db, prepared, keys, made_for, entry, device, previous);
    if (!outcome.applied) {
      const auto& error = outcome.applied.error();
      if (!is_damage(error)) return std::unexpected(error);
      qarn_log::warn(kLogTarget, "sync: skipped relay op {}: {}", entry.seq, error.message());
      if (outcome.opening != Opening::DidNotOpen) ++received.damaged_count;
    } else {
      received.applied += *outcome.applied;
    }
    if (!outcome.applied || !outcome.recorded) {
      auto recorded = page_steps::record_entry(db, made_for, outcome.opening, device, entry.seq);
      if (!recorded) return std::unexpected(std::move(recorded).error());
      if (!*recorded) return std::unexpected(replaced());
    }
    if (outcome.opening == Opening::Opened) received.opened[device] = entry.seq;
    previous = entry.seq;
  }
  return received;
}

}  // namespace qarn_sync::client
