// The library-side bookkeeping of recordings that travel between devices:
// `track_blobs` (which sealed blob holds which audio file of a meeting,
// synced as the kind tracks) and `sync_blobs` (this device's queue of
// uploads, downloads and relay deletions, never synced).
//
// This module keeps that bookkeeping consistent when the device moves to
// another sync group (all transfer state of the old group is forgotten, and
// its unfinished downloads are listed as stale parts whose files the
// recordings worker removes later), queues the relay deletion of blobs that
// another device's op left unused, and holds the name checks every transfer
// applies before it touches a file.
//
// The functions ending in `_in` run on the caller's connection inside the
// caller's transaction and return the database error unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync::blobs {

// `sync_state` keys of this module.
namespace keys {
inline constexpr std::string_view kGroup = "blobs_group";
inline constexpr std::string_view kStaleParts = "blobs_stale_parts";
}  // namespace keys

// (meeting id, file name) of a stale part; (blob id, file name) of a blob.
using MeetingFile = std::pair<std::string, std::string>;
using BlobFile = std::pair<std::string, std::string>;

inline constexpr std::size_t kSyncKeyBytes = 32;

// Records the group of the saved configuration (its log name and sync key).
// True when a different group was stored before: the old group's transfer
// state has then been forgotten in the same transaction.
Result<bool> enter_group_in(qarn_core::Conn& conn, std::string_view group_name,
                            std::span<const std::uint8_t, kSyncKeyBytes> sync_key);
// Forgets the transfer state of the current group: uploads, downloads (listed
// as stale parts when unfinished), every `track_blobs` row and the unsent
// tracks changes. Relay deletions already queued stay.
Result<void> forget_group_in(qarn_core::Conn& conn);

// The stale part list; no row, NULL or text that does not read as the list
// give an empty list.
Result<std::vector<MeetingFile>> stale_parts_in(qarn_core::Conn& conn);
// Removes the partial download files of the stale parts under `data_dir` and
// clears the list, unless another forget extended it meanwhile. Gives the
// number of listed entries. Takes the database lock twice, briefly; the files
// are removed in between.
qarn_core::Result<std::size_t> remove_stale_parts(const qarn_core::Db& db, const std::filesystem::path& data_dir);
// Deletes one file; a file that is not there counts as removed.
qarn_core::Result<void> remove_if_there(const std::filesystem::path& path);

// The (blob id, file) pairs of a meeting's `track_blobs` rows.
Result<std::vector<BlobFile>> blob_ids_in(qarn_core::Conn& conn, std::string_view meeting_id);
// Queues the relay deletion of every listed blob that no `track_blobs` row
// uses any more and calls off a download of it that has not started; gives
// the number of deletion jobs inserted.
Result<std::size_t> queue_unused_in(qarn_core::Conn& conn, std::string_view meeting_id,
                                    std::span<const BlobFile> blobs);

// No kind, or exactly "mic", "mixed" or "system".
bool valid_kind(const std::optional<std::string>& kind);
// A recording's bare file name: 1 to 64 bytes of [A-Za-z0-9._-], ending in
// ".flac", not starting with "." nor holding "..", and not named after a
// reserved device (CON, PRN, AUX, NUL, COM0-9, LPT0-9) before its first ".".
bool valid_file_name(std::string_view name);

}  // namespace qarn_sync::blobs
