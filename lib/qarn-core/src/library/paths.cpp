#include "qarn_core/library/paths.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <mutex>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/text/text.hpp"

namespace qarn_core::paths {
namespace {

std::once_flag g_once;
std::filesystem::path g_data_dir;
std::atomic<bool> g_set{false};

// Component-wise comparison, so "a/b/" and "a/b" name the same folder.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto strip = [](const std::filesystem::path& p) {
    std::filesystem::path out;
    for (const auto& part : p)
      if (!part.empty()) out /= part;
    return out;
  };
  return strip(a) == strip(b);
}

std::optional<std::string> env(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

}  // namespace

Result<void> init(std::filesystem::path folder) {
  std::call_once(g_once, [&] {
    g_data_dir = folder;
    g_set.store(true);
  });
  if (same_components(g_data_dir, folder)) return {};
  return fail(Error::invalid(
      fmt::format("data dir already set to {}, cannot change to {}", g_data_dir.string(), folder.string())));
}

const std::filesystem::path& data_dir() {
  if (!g_set.load()) {
    std::fputs("paths::init must be called at startup\n", stderr);
    std::abort();
  }
  return g_data_dir;
}

std::optional<std::filesystem::path> data_dir_override() {
  auto v = env(kDataDirEnv);
  if (!v) return std::nullopt;
  std::filesystem::path p(*v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> default_data_dir() {
  if (auto o = data_dir_override()) return o;
  if (auto xdg = env("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
    return std::filesystem::path(*xdg) / kAppFolder;
  auto home = env("HOME");
  if (!home) return std::nullopt;
  return std::filesystem::path(*home) / ".local" / "share" / kAppFolder;
}

Result<std::filesystem::path> meeting_dir_in(const std::filesystem::path& root, std::string_view meeting_id) {
  if (!is_ulid(meeting_id)) return fail(Error::invalid("not a meeting id: " + quoted(meeting_id)));
  return root / kMeetingsFolder / ascii_upper(meeting_id);
}

std::vector<MeetingFolder> meeting_folders(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<MeetingFolder> found;
  std::error_code error;
  fs::directory_iterator entries(root / kMeetingsFolder, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    std::string name = entry.path().filename().string();
    auto folder = meeting_dir_in(root, name);
    std::error_code kind_error;
    if (!folder || *folder != entry.path() || entry.symlink_status(kind_error).type() != fs::file_type::directory)
      continue;
    found.push_back({std::move(name), std::move(*folder)});
  }
  return found;
}

}  // namespace qarn_core::paths
