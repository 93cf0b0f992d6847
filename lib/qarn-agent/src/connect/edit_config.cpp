// The edit cycle every change to another application's configuration file
// goes through: read, change, back up once, write beside, exchange only the
// version that was read, and try again on what another program wrote.
#include <sys/stat.h>

#include <fmt/format.h>

#include "qarn_agent/connect/safe_edit.hpp"

namespace qarn_agent::connect {
namespace {

std::optional<mode_t> permission_bits(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & 07777;
}

std::string file_name_or_config(const std::filesystem::path& path) {
  auto name = path.filename().string();
  return name.empty() ? std::string("config") : name;
}

std::filesystem::path folder_or_current(const std::filesystem::path& path) {
  auto folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// One attempt's outcome: done (replaced or not), or the file changed.
struct AttemptEnd {
  std::optional<bool> done;
};

ConfigResult<AttemptEnd> attempt_edit(const std::filesystem::path& path, const MaybeText& before, const Change& change,
                                      const Swap& swap) {
  Layout layout;
  MaybeText text;
  if (before) {
    auto [split_layout, normalized] = Layout::split(*before);
    layout = split_layout;
    text = std::move(normalized);
  }
  auto changed = change(text);
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (!*changed) return AttemptEnd{false};
  const std::string out = Layout::join(**changed, layout);
  if (before && out == *before) return AttemptEnd{false};

  if (auto refusal = write_refusal(path)) return std::unexpected(std::move(*refusal));
  auto target = resolve_link(path);
  if (!target) return std::unexpected(std::move(target.error()));
  if (before) {
    if (auto backed = backup_once(path, *before); !backed) return std::unexpected(std::move(backed.error()));
  }
  const auto folder = folder_or_current(*target);
  std::error_code folder_error;
  std::filesystem::create_directories(folder, folder_error);
  if (folder_error) {
    return std::unexpected(
        fmt::format("Could not create the folder {}: {}.", folder.string(), folder_error.message()));
  }
  auto temporary = temp_file(folder, file_name_or_config(*target), permission_bits(*target));
  if (!temporary) return std::unexpected(replace_failed(*target, temporary.error()));
  if (auto error = temporary->write_and_sync(out)) return std::unexpected(replace_failed(*target, error));

  auto now = read_stamped(path);
  if (!now) return std::unexpected(std::move(now.error()));
  if (now->text == before && stamp_now(path) == now->stamp) {
    auto replaced = replace_if_unchanged(*temporary, *target, now->stamp, swap);
    if (!replaced) return std::unexpected(replace_failed(path, replaced.error()));
    if (*replaced) return AttemptEnd{true};
  }
  return AttemptEnd{};
}

}  // namespace

ConfigResult<bool> edit_config(const std::filesystem::path& path, const Change& change, const Swap& swap) {
  auto before = read_config(path);
  if (!before) return std::unexpected(std::move(before.error()));
  for (int attempt = 1; attempt <= kEditAttempts; ++attempt) {
    auto end = attempt_edit(path, *before, change, swap);
    if (!end) return std::unexpected(std::move(end.error()));
    if (end->done) return *end->done;
    before = read_config(path);
    if (!before) return std::unexpected(std::move(before.error()));
  }
  return std::unexpected(fmt::format(
      "{} kept changing while Orvek was editing it, so it was left unchanged. Try again in a moment.", path.string()));
}

}  // namespace qarn_agent::connect
