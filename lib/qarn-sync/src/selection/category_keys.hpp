// The selectable categories in the order their keys are read and written,
// and the `sync_state` key of a category under one of the key prefixes.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "qarn_sync/selection.hpp"

namespace qarn_sync::selection {

inline constexpr std::array kSelectable = {SyncCategory::Voiceprints, SyncCategory::Settings, SyncCategory::History,
                                           SyncCategory::Recordings};

inline std::string category_key(std::string_view prefix, SyncCategory category) {
  return std::string(prefix) + std::string(as_str(category));
}

}  // namespace qarn_sync::selection
