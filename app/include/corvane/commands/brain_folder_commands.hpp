// The brain folder as the settings page sets it up: where the notes folder
// goes (nowhere, a folder of its own, or inside the person's notes vault),
// its view with the reconciler's status, choosing a folder with the native
// picker, opening it in the file manager, and rebuilding it now. The folder
// setting changes through `update` of the brain settings, under its one
// lock, so the setting-request handler can call `set_folder` as it is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "corvane/commands/brain_folder.hpp"

namespace corvane::commands::brain {

// The program that opens a folder with the desktop's file manager.
inline constexpr std::string_view kFolderOpener = "xdg-open";

// Checks and makes the folder of the new setting, saves it and wakes the
// reconciler; gives the view after the change.
Answered<BrainFolderView> set_folder(const std::filesystem::path& data_dir, std::string_view mode,
                                     const std::optional<std::string>& path);
// The saved setting with the reconciler's status.
BrainFolderView folder_view(const std::filesystem::path& data_dir);
// The folder `open_brain_folder` opens: the effective folder, when it exists.
Answered<std::filesystem::path> open_target(const std::filesystem::path& data_dir);
// A full pass of the reconciler now; gives the view after it.
Answered<BrainFolderView> rebuild(const qarn_core::Db& db, const std::filesystem::path& data_dir);

namespace folder_picker {
inline constexpr std::string_view kTarget = "corvane::commands::brain::folder_picker";
// The native folder panel; blocks the calling thread, which must not be the
// main thread. The chosen path, none when the person cancelled.
Answered<std::optional<std::string>> pick(App& app);
}  // namespace folder_picker

// "get_brain_folder", "set_brain_folder", "pick_brain_folder",
// "open_brain_folder" and "rebuild_brain_folder".
std::vector<Command> folder_commands();

}  // namespace corvane::commands::brain
