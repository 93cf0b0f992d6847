// Files and folders handed to the app from outside: on its command line or
// by a later launch. The importer itself is not part of this build yet, so
// what arrives is only logged.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvane/app.hpp"

namespace corvane::commands::import {

inline constexpr std::string_view kTarget = "corvane::commands::import";

// The files named by the arguments: those beginning with "--" are skipped,
// surrounding double quotes are removed, relative paths are taken from
// `cwd`, and only existing regular files are kept.
std::vector<std::filesystem::path> paths_from_args(std::span<const std::string> args,
                                                   const std::filesystem::path& cwd);

// Starts the background import of the files; returns at once.
void import_from_outside(App& app, const std::vector<std::filesystem::path>& paths);

}  // namespace corvane::commands::import

namespace corvane::commands::import_dir {

// The folder named by "--import-dir <folder>" or "--import-dir=<folder>",
// relative to `cwd`.
std::optional<std::filesystem::path> folder_from_args(std::span<const std::string> args,
                                                      const std::filesystem::path& cwd);

// Starts a headless import of that folder; returns at once.
void import_dir_from_args(App& app, std::span<const std::string> args, const std::filesystem::path& cwd);

}  // namespace corvane::commands::import_dir
