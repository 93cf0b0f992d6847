// Notes about other devices whose ops do not open here because they seal
// with another sync key. The pull notes each such device (and clears the
// note once its ops open again, or once it turns out to have been replaced);
// the sync view turns the notes into one sentence that says which computer
// must disconnect and join again. All state is in `sync_state`: a note per
// device under "unreadable:" + id, the first opened op of a device under
// "opened_first:" + id, and "key_read" once any other device's op opened.
//
// Every function runs on the caller's connection, inside the caller's
// transaction.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync::unreadable {

// The device of an op whose device is not known.
inline constexpr std::string_view kUnknownDevice = "?";

// (device id, relay position of its latest op that did not open).
using Note = std::pair<std::string, std::string>;
// Device id to device name, from the relay's device list.
using DeviceNames = std::map<std::string, std::string, std::less<>>;
// Device id to the relay position of an op of it that opened in this pull.
using Opened = std::map<std::string, std::string, std::less<>>;

// Whether the id is this device's current id or one it had before.
Result<bool> own(qarn_core::Conn& conn, std::string_view device_id);
// An op of the device at `position` did not open; never noted for this
// device itself.
Result<void> note_in(qarn_core::Conn& conn, std::string_view device_id, std::string_view position);
// An op of the device at `position` opened.
Result<void> opened_in(qarn_core::Conn& conn, std::string_view device_id, std::string_view position);
// The notes in key order.
Result<std::vector<Note>> notes_in(qarn_core::Conn& conn);
// Deletes the notes about devices that left the group (`drop_unlisted`, not
// for the sync folder) and about devices that joined again under a new id
// whose ops open here now.
Result<void> resolve_in(qarn_core::Conn& conn, std::string_view own_id, const DeviceNames& names,
                        const Opened& opened, bool drop_unlisted);
// The sentence for the user, or none without notes. `key_read`: this
// computer has opened other devices' ops with its key.
std::optional<std::string> sentence(const std::vector<Note>& notes, const DeviceNames& names, bool key_read,
                                    SyncMethod method);
// Whether a status text has the shape of that sentence.
bool is_sentence(std::string_view text);

}  // namespace qarn_sync::unreadable
