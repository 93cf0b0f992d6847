// Finding the agent programs (`claude`, `codex`) on the app's PATH and in
// the install folders of the usual package managers, and the PATH an agent
// child process gets so that the program finds its own interpreter even when
// the app was started from a desktop launcher with a short PATH. Only reads
// the file system and the environment.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace qarn_agent::cli_path {

using Folders = std::vector<std::filesystem::path>;

// "/opt/homebrew/bin", "/usr/local/bin", in this order.
std::span<const std::filesystem::path> mac_fixed_dirs();

// The folders of a PATH value in order; nothing without one.
Folders split_path_value(const std::optional<std::string>& path_value);

// Empty paths and repeats (equal by components) dropped; first one kept.
Folders dedup(const Folders& folders);

// The fixed folders, then ~/.local/bin, ~/.npm-global/bin, ~/.volta/bin,
// ~/.bun/bin, the newest nvm bin folder when there is one, ~/.claude/local.
// Existence is not tested.
Folders mac_install_dirs_with(const std::filesystem::path& home, std::span<const std::filesystem::path> fixed);
Folders mac_install_dirs(const std::filesystem::path& home);

// The PATH folders in order, ~/.local/bin, then (when asked) the install
// folders; without repeats.
Folders search_dirs_with(const std::optional<std::string>& path_value, const std::filesystem::path& home,
                         bool add_mac_dirs, std::span<const std::filesystem::path> fixed);
Folders search_dirs(const std::optional<std::string>& path_value, const std::filesystem::path& home,
                    bool add_mac_dirs);

// The first executable regular file (links followed) among the folders
// (outer loop) and names (inner loop), as joined.
std::optional<std::filesystem::path> find_in(const Folders& folders, std::span<const std::string> names);

// `name` + ".exe", `name` + ".cmd", `name`: the names tried in each folder.
std::array<std::string, 3> candidate_names(std::string_view name);

// Looks for `name` in the app's PATH, ~/.local/bin and the install folders.
std::optional<std::filesystem::path> find_cli(std::string_view name, const std::filesystem::path& home);

// "v20.11.1" or "20.11.1" -> (20, 11, 1); pieces after the third are
// ignored; none unless the first three are decimal numbers.
std::optional<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> parse_node_version(std::string_view name);

// ~/.nvm/versions/node/<newest version>/bin, of the versions that have a
// bin folder.
std::optional<std::filesystem::path> newest_nvm_bin(const std::filesystem::path& home);

// The PATH of a child running `program`: its folder, its resolved folder,
// the install folders (or only the fixed ones without a home), then the
// given PATH's folders; without repeats.
std::string child_path_with(const std::filesystem::path& program, const std::optional<std::filesystem::path>& home,
                            const std::optional<std::string>& path_value,
                            std::span<const std::filesystem::path> fixed);
std::string child_path(const std::filesystem::path& program, const std::optional<std::filesystem::path>& home,
                       const std::optional<std::string>& path_value);
// The same from the app's own HOME and PATH.
std::string child_path_here(const std::filesystem::path& program);

// "agent CLIs: claude {}, codex {} (PATH {})", logged at executor start.
std::string resolution_line(const std::filesystem::path& home);

}  // namespace qarn_agent::cli_path

namespace qarn_agent::install {

// HOME as a path; none when unset or empty.
std::optional<std::filesystem::path> default_home();

}  // namespace qarn_agent::install
