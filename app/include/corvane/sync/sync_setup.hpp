// The sync commands that bring a device into a group on the user's own
// server: connecting with the server's details or a set-up string
// (`sync_set_up`, `sync_connect_string`), adding a device with a pairing file
// (`sync_add_device`), inviting one (`sync_create_invite`) and joining with a
// pairing file (`sync_pick_pairing_file`, `sync_pair`). The works below run
// on the blocking pool (or, for the pairing file's write, are its steps) and
// answer what the command answers, or the user's sentence.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/sync/sync_handle.hpp"

namespace corvane::commands::sync {

inline constexpr std::string_view kEnterAddress = "Enter the sync server address.";
inline constexpr std::string_view kEnterDeviceId = "Enter this device's id from the sync server.";
inline constexpr std::string_view kEnterToken = "Enter this device's token from the sync server.";
inline constexpr std::string_view kNotSetUpYet = "Sync is not set up on this device yet.";
inline constexpr std::string_view kConnectFirst = "Connect this device to sync first.";
inline constexpr std::string_view kPairingNotMade = "The pairing file could not be made.";
inline constexpr std::string_view kPairingNotSaved = "The pairing file could not be saved there. Choose another folder.";
inline constexpr std::string_view kChoosePairingFile = "Choose a pairing file. Its name ends in .corvane-pair.";
inline constexpr std::string_view kEnterCode = "Enter the six-word code.";
inline constexpr std::string_view kPairingNotFound = "The pairing file could not be found.";
inline constexpr std::string_view kNotAPairingFile = "This is not a corvane pairing file.";
inline constexpr std::uintmax_t kMaxPairingFileBytes = 65'536;

// Connects this device to a self-hosted server with the details the server
// gave it. The token is trimmed; the address and the id go to the
// configuration as they are. The status of the sync it started.
SaidOr<SyncView> set_up(SyncHandle& handle, std::string_view address, std::string_view device_id,
                        std::string_view token);
// Acts on a set-up string: the setup kind as `set_up`, the invite kind
// redeemed at its server.
Said connect_string(SyncHandle& handle, std::string_view text);

// Whether the last path component's extension is "corvane-pair" in any
// ASCII letter case.
bool has_pair_ext(const std::filesystem::path& path);
// The path itself when it has the extension, else with ".corvane-pair"
// appended to its whole text.
std::filesystem::path pairing_path(const std::filesystem::path& chosen);
// Where a pairing file goes: the path the save panel confirmed, which may
// be replaced, or, when the extension had to be added, that new name, which
// the panel never asked about replacing and so is only taken while free.
// The new name is held by an empty placeholder file from before the new
// device is registered, so a name another file has costs no device at the
// server.
struct PairingPlace {
  std::filesystem::path path;
  bool placeholder = false;
};
// Takes the place for the chosen path; the sentence when the name is taken
// or the folder cannot hold a new file.
SaidOr<PairingPlace> reserve_pairing_place(const std::filesystem::path& chosen);
// Writes the file into its place through a temporary file and a rename:
// the path written. A placeholder is removed when that fails.
SaidOr<std::filesystem::path> write_pairing_file(const PairingPlace& place, std::span<const std::uint8_t> bytes);
// Gives up a placeholder no file will be written into. Never fails.
void release_pairing_place(const PairingPlace& place);
// Registers the new device at the server of the running sync, seals the
// pairing file under a new code and writes it: the path and the code.
qarn_core::Awaitable<SaidOr<AddedDevice>> add_device_to(std::shared_ptr<SyncHandle> handle, std::string name,
                                                         std::string chosen);
// Opens the pairing file at `path` with the code, saves what it holds and
// starts sync with it: the status of the sync it started.
SaidOr<SyncView> pair(SyncHandle& handle, std::string_view path, std::string_view code);

// The command table entries of this module.
std::vector<Command> setup_commands();

}  // namespace corvane::commands::sync
