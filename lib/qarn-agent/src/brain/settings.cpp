// Loading and saving brain.json under the process-wide lock. A missing file
// is the defaults and is not created by reading; a file that does not read
// is renamed to "brain.json.bad-<seconds>" (then "-2", "-3" ...) so the user
// keeps it, and the defaults are used.
#include "qarn_agent/brain/settings.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "qarn_agent/brain/temporary_file.hpp"
#include "qarn_core/library/atomic_file.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/files.hpp"

namespace qarn_agent::brain::settings {
namespace {

namespace fs = std::filesystem;

std::mutex& brain_lock() {
  static std::mutex mutex;
  return mutex;
}

bool anything_at(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// "brain.json.bad-<seconds>", or with "-2", "-3" ... when that is taken.
fs::path kept_aside_path(const fs::path& data_dir) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  const auto base = fmt::format("{}.bad-{}", kFileName, std::max<std::int64_t>(seconds, 0));
  fs::path candidate = data_dir / base;
  for (std::int32_t n = 2; anything_at(candidate); ++n) candidate = data_dir / fmt::format("{}-{}", base, n);
  return candidate;
}

BrainSettings keep_aside(const fs::path& data_dir, const std::string& parse_error) {
  const auto reason = fmt::format("it is not valid ({})", parse_error);
  const auto kept = kept_aside_path(data_dir);
  std::error_code ec;
  fs::rename(data_dir / kFileName, kept, ec);
  if (ec) {
    qarn_log::warn(kLogTarget, "brain.json: {}; using the defaults, and it could not be kept aside: {}", reason,
                   ec.message());
  } else {
    qarn_log::warn(kLogTarget, "brain.json: {}; using the defaults, the file was kept as {}", reason,
                   kept.string());
  }
  return BrainSettings::defaults();
}

}  // namespace

std::unique_lock<std::mutex> lock() { return std::unique_lock(brain_lock()); }

qarn_core::Result<BrainSettings> load_locked(const fs::path& data_dir) {
  auto bytes = qarn_core::read_file(data_dir / kFileName);
  if (!bytes) {
    if (bytes.error().io_code() == std::errc::no_such_file_or_directory) return BrainSettings::defaults();
    return std::unexpected(std::move(bytes.error()));
  }
  auto parsed = parse(*bytes);
  if (!parsed) return keep_aside(data_dir, parsed.error());
  return std::move(*parsed);
}

BrainSettings load(const fs::path& data_dir) {
  auto held = lock();
  auto loaded = load_locked(data_dir);
  if (loaded) return std::move(*loaded);
  qarn_log::warn(kLogTarget, "brain.json: it could not be read ({}); using the defaults for now",
                 loaded.error().message());
  return BrainSettings::defaults();
}

qarn_core::Result<void> save_locked(const fs::path& data_dir, const BrainSettings& settings) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return qarn_core::fail(qarn_core::Error::io(ec, data_dir.string()));
  const auto text = to_file_text(settings);
  const auto temporary_name = [](std::string_view letters) { return fmt::format(".{}.{}.tmp", kFileName, letters); };
  QARN_CHECK(replace_through_temporary(data_dir / kFileName, temporary_name, text, qarn_support::kPrivateFileMode));
  return qarn_core::sync_folder(data_dir);
}

qarn_core::Result<BrainSettings> update(const fs::path& data_dir, const std::function<void(BrainSettings&)>& change) {
  auto held = lock();
  auto settings = QARN_TRY(load_locked(data_dir));
  change(settings);
  QARN_CHECK(save_locked(data_dir, settings));
  return settings;
}

std::optional<fs::path> effective_path(const FolderSetting& folder) {
  switch (folder.mode) {
    case FolderSetting::Mode::None: return std::nullopt;
    case FolderSetting::Mode::Created: return fs::path(folder.path);
    case FolderSetting::Mode::Vault: return fs::path(folder.path) / "Orvek";
  }
  return std::nullopt;
}

std::optional<fs::path> held_path(const FolderSetting& folder) {
  auto pages = effective_path(folder);
  if (!pages) return std::nullopt;
  // Cleaned as the pass cleans it, so the folder noted is the one it opens.
  auto cleaned = pages->lexically_normal();
  if (!cleaned.has_filename() && cleaned.has_relative_path()) cleaned = cleaned.parent_path();
  return cleaned.parent_path();
}

fs::path default_brain_path() {
  fs::path base = ".";
  for (const char* name : {"HOME", "USERPROFILE"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      base = value;
      break;
    }
  }
  return base / "Documents" / "Orvek Brain";
}

}  // namespace qarn_agent::brain::settings
