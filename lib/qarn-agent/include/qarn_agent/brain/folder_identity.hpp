// Which folder a path named when the person chose it. A path can come to
// name another folder later (another user who may write beside it puts a
// link in its place), so the notes folder's settings keep the folder's
// identity too, and every pass checks the folder it opened against it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qarn_agent::brain {

// The device and file number of a folder, and its owner: a folder removed
// and another made in its place may get the same numbers, but not as
// another user's.
struct FolderIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t owner = 0;
  friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

// The folder open at the descriptor.
std::optional<FolderIdentity> identity_of_open(int descriptor);
// The folder at `path` as it is now, links followed as the settings name
// it; none when it cannot be opened as a folder.
std::optional<FolderIdentity> identity_of(const std::filesystem::path& path);

}  // namespace qarn_agent::brain
