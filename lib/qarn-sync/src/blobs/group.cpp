// The recording group: the sync log and key whose blobs this device's
// transfer bookkeeping describes. Blob ids and their sealing only mean
// something inside one group, so moving to another log, relay, folder or key
// forgets every row of the old one; operations of the new group rebuild
// `track_blobs` and the recordings worker finds its transfers again.
#include <sodium.h>

#include <algorithm>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "qarn_sync/blobs.hpp"
#include "qarn_sync/outbox.hpp"

namespace qarn_sync::blobs {
namespace {

// Names what the digest is for, so it never equals another digest of the
// same log name and key; the trailing number changes with the derivation.
constexpr std::string_view kGroupKeyLabel = "corvane-blob-group1";
static_assert(kGroupKeyLabel.size() == 19);

constexpr std::size_t kGroupKeyBytes = 16;

std::string group_key(std::string_view group_name, std::span<const std::uint8_t, kSyncKeyBytes> sync_key) {
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  const unsigned char zero = 0;
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(kGroupKeyLabel.data()),
                            kGroupKeyLabel.size());
  crypto_hash_sha256_update(&state, &zero, 1);
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(group_name.data()), group_name.size());
  crypto_hash_sha256_update(&state, &zero, 1);
  crypto_hash_sha256_update(&state, sync_key.data(), sync_key.size());
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  std::string hex;
  for (std::size_t i = 0; i < kGroupKeyBytes; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

Result<void> save_stale_parts(qarn_core::Conn& conn, std::vector<MeetingFile> parts) {
  std::ranges::sort(parts);
  parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
  auto list = nlohmann::json::array();
  for (const auto& [meeting, file] : parts) list.push_back({meeting, file});
  // Names come from the database; a byte that is not UTF-8 is replaced
  // rather than failing the switch (such a name never passes the file
  // name check anyway).
  return outbox::state_set(conn, keys::kStaleParts,
                           list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

Result<bool> enter_group_in(qarn_core::Conn& conn, std::string_view group_name,
                            std::span<const std::uint8_t, kSyncKeyBytes> sync_key) {
  const auto key = group_key(group_name, sync_key);
  const auto stored = QARN_TRY(outbox::state_get(conn, keys::kGroup));
  const bool changed = stored && *stored != key;
  if (changed) QARN_CHECK(forget_group_in(conn));
  QARN_CHECK(outbox::state_set(conn, keys::kGroup, key));
  return changed;
}

Result<void> forget_group_in(qarn_core::Conn& conn) {
  auto unfinished = QARN_TRY(conn.query_all(
      "SELECT meeting_id, file FROM sync_blobs WHERE direction = 'down' AND state <> 'done'", {},
      [](const qarn_core::Row& row) { return MeetingFile{row.text(0), row.text(1)}; }));
  if (!unfinished.empty()) {
    auto parts = QARN_TRY(stale_parts_in(conn));
    parts.insert(parts.end(), unfinished.begin(), unfinished.end());
    QARN_CHECK(save_stale_parts(conn, std::move(parts)));
  }
  QARN_CHECK(conn.execute("DELETE FROM sync_blobs WHERE direction IN ('up', 'down')"));
  // The rows of the old group are no local change to send nor blobs to
  // delete from the relay: with the marker set their triggers stay quiet. A
  // marker the caller set (it is applying remote changes) stays its own.
  const bool applying =
      QARN_TRY(conn.query_int64("SELECT EXISTS (SELECT 1 FROM sync_state WHERE key = 'applying')")) != 0;
  if (!applying) QARN_CHECK(conn.execute("INSERT INTO sync_state (key, value) VALUES ('applying', '1')"));
  QARN_CHECK(conn.execute("DELETE FROM track_blobs"));
  if (!applying) QARN_CHECK(conn.execute("DELETE FROM sync_state WHERE key = 'applying'"));
  QARN_CHECK(conn.execute("DELETE FROM sync_dirty WHERE entity = 'tracks'"));
  QARN_CHECK(conn.execute("DELETE FROM sync_outbox WHERE sent = 0 AND entity = 'tracks'"));
  return {};
}

}  // namespace qarn_sync::blobs
