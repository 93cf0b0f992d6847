// Where an installed copy's desktop files are, worked out from the running
// program's path. An install lays out <prefix>/lib/Orvek.app (the bundle the
// self-updater replaces whole), the link <prefix>/bin/corvane into it, and
// <prefix>/share with the launcher entry and the icon; the build folder has
// bin/corvane and a share folder of the same shape beside it.
#pragma once

#include <filesystem>

namespace corvane::updater::install_layout {

// The share folder of the install or the build folder that holds `program`.
std::filesystem::path share_folder(const std::filesystem::path& program);

// The program that the launcher entry starts and that open-at-login names:
// <prefix>/bin/corvane when that is the link to `program`, which stays true
// when an update replaces the bundle; `program` itself otherwise.
std::filesystem::path launcher_program(const std::filesystem::path& program);

}  // namespace corvane::updater::install_layout
