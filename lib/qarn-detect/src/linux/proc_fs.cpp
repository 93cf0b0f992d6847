#include "qarn_detect/proc_fs.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_detect::proc_fs {
namespace {

namespace fs = std::filesystem;

fs::path pid_dir(std::int32_t pid, const fs::path& root) { return root / std::to_string(pid); }

std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return bytes.str();
}

std::optional<std::string> non_blank(std::string_view text) {
  const auto trimmed = qarn_support::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// "name=" in the [Application] group of a .flatpak-info key file.
std::optional<std::string> flatpak_name(std::string_view info) {
  bool in_application = false;
  std::size_t start = 0;
  while (start <= info.size()) {
    const auto end = std::min(info.find('\n', start), info.size());
    const auto line = qarn_support::trim(info.substr(start, end - start));
    start = end + 1;
    if (line.starts_with('[')) {
      in_application = line == "[Application]";
      continue;
    }
    if (in_application && line.starts_with("name=")) return non_blank(line.substr(5));
  }
  return std::nullopt;
}

// A Snap's processes run in control groups named "snap.<name>.<app>…".
std::optional<std::string> snap_name(std::string_view cgroups) {
  constexpr std::string_view kMarker = "/snap.";
  const auto at = cgroups.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  const auto rest = cgroups.substr(at + kMarker.size());
  const auto dot = rest.find_first_of(".\n/");
  if (dot == std::string_view::npos || rest[dot] != '.') return std::nullopt;
  return non_blank(rest.substr(0, dot));
}

}  // namespace

std::optional<std::string> exe_path(std::int32_t pid, const fs::path& root) {
  if (pid <= 0) return std::nullopt;
  std::error_code error;
  const fs::path target = fs::read_symlink(pid_dir(pid, root) / "exe", error);
  if (error) return std::nullopt;
  std::string path = target.string();
  if (path.empty() || !qarn_support::is_valid_utf8(path)) return std::nullopt;
  return path;
}

std::optional<std::uint32_t> owner(std::int32_t pid, const fs::path& root) {
  if (pid <= 0) return std::nullopt;
  struct stat info {};
  if (::stat(pid_dir(pid, root).c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(info.st_uid);
}

std::optional<std::string> package_id(std::int32_t pid, const fs::path& root) {
  if (pid <= 0) return std::nullopt;
  const fs::path dir = pid_dir(pid, root);
  if (auto info = read_small_file(dir / "root" / ".flatpak-info"))
    if (auto name = flatpak_name(*info)) return name;
  if (auto cgroups = read_small_file(dir / "cgroup")) return snap_name(*cgroups);
  return std::nullopt;
}

std::vector<std::string> running_exe_paths(std::uint32_t uid, const fs::path& root) {
  std::vector<std::int32_t> pids;
  std::error_code error;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::int32_t pid = 0;
    const auto [last, failed] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (failed == std::errc() && last == name.data() + name.size() && pid > 0) pids.push_back(pid);
  }
  std::ranges::sort(pids);
  std::vector<std::string> paths;
  for (auto pid : pids) {
    if (owner(pid, root) != uid) continue;
    if (auto path = exe_path(pid, root)) paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace qarn_detect::proc_fs
