// The log target of the outbox's files.
#pragma once

#include <string_view>

namespace qarn_sync::outbox {

inline constexpr std::string_view kLogTarget = "qarn_sync::outbox";

}  // namespace qarn_sync::outbox
