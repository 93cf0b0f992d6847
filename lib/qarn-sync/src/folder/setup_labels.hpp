// What creating and joining a group share. The sync folder's sealed files
// are bound to their group: the associated data of each seal is a fixed
// label followed by the group id, so a key or recovery file copied from
// another group does not open.
#pragma once

#include <string>
#include <string_view>

#include "qarn_sync/error.hpp"

namespace qarn_sync::folder::setup {

inline constexpr std::string_view kKeyFileLabel = "orvek-folder-key-1:";
inline constexpr std::string_view kRecoveryFileLabel = "orvek-folder-recovery-1:";

// Set-up failures are config-kind errors carrying the user's sentence.
inline SyncError setup_error(std::string_view sentence) { return SyncError::config(std::string(sentence)); }

inline std::string key_file_associated(std::string_view group_id) {
  return std::string(kKeyFileLabel) + std::string(group_id);
}
inline std::string recovery_file_associated(std::string_view group_id) {
  return std::string(kRecoveryFileLabel) + std::string(group_id);
}

}  // namespace qarn_sync::folder::setup
