// The back-end start's sync step and quit's stop. The start makes the
// hand-off job lease refusing, opens a library connection of sync's own and
// registers the sync handle, which then runs the saved configuration; quit
// stops it within its limit.
#pragma once

#include <filesystem>
#include <string_view>

#include "corvane/shell/app.hpp"

namespace corvane::sync_service {

inline constexpr std::string_view kTarget = "corvane::sync_service";

// Registers the switch lease (for the hand-off executor) and, when sync's
// own connection to the library at `db_path` opens, the sync handle as
// `commands::sync::SyncHandle` and `commands::sync::SyncWakeups`.
void start(App& app, const std::filesystem::path& db_path, const std::filesystem::path& data_dir);
// Stops sync within quit's limit; nothing when no handle is registered.
void stop(App& app);

}  // namespace corvane::sync_service
