// What the process table (/proc) says about a process: its executable, its
// owner and the application package around it. The microphone users watch
// asks it for every program that records; the detection worker asks it for
// every running program when a browser helper holds the microphone. `root`
// is the process table's folder, another one in tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qarn_detect::proc_fs {

inline const std::filesystem::path kProcRoot = "/proc";

// The full path of the executable (links resolved); none when unreadable or
// not UTF-8.
std::optional<std::string> exe_path(std::int32_t pid, const std::filesystem::path& root = kProcRoot);
// The user id owning the process; none when unreadable.
std::optional<std::uint32_t> owner(std::int32_t pid, const std::filesystem::path& root = kProcRoot);
// The Flatpak application id (the "name" of the [Application] group of the
// sandbox's .flatpak-info) or the Snap name (from the process's control
// group "snap.<name>.…"); none outside a package or when blank.
std::optional<std::string> package_id(std::int32_t pid, const std::filesystem::path& root = kProcRoot);
// The executable paths of the processes of user `uid`, in pid order.
std::vector<std::string> running_exe_paths(std::uint32_t uid, const std::filesystem::path& root = kProcRoot);

}  // namespace qarn_detect::proc_fs
