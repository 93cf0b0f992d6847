// Writing the sync folder's files whole, sweeping abandoned temporary files
// and the sentences for file-system failures.
#include <cerrno>
#include <thread>

#include "qarn_core/library/ulid.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/files.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_sync/folder/files.hpp"

namespace qarn_sync::folder::files {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFilesLogTarget = "qarn_sync::folder::files";
constexpr std::chrono::seconds kTempMaxAge{3600};

std::error_code make_error(std::errc code) { return std::make_error_code(code); }

bool is_permission(const std::error_code& error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

fs::path parent_or_dot(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The name of an error's kind for the debug log, as other platforms name it.
std::string_view kind_name(const std::error_code& error) {
  if (error == std::errc::no_such_file_or_directory) return "NotFound";
  if (is_permission(error)) return "PermissionDenied";
  if (error == std::errc::read_only_file_system) return "ReadOnlyFilesystem";
  if (qarn_support::no_room(error)) return error.value() == ENOSPC ? "StorageFull" : "QuotaExceeded";
  if (error == std::errc::file_exists) return "AlreadyExists";
  return "Other";
}

// A file system that cannot promise a rename without replacing.
bool no_replace_unsupported(const std::error_code& error) {
  return error == std::errc::invalid_argument || error == std::errc::function_not_supported ||
         error == std::errc::not_supported;
}

}  // namespace

FsResult<fs::path> write_temp(const fs::path& folder, std::span<const std::uint8_t> bytes) {
  const fs::path path = folder / (std::string(kTempPrefix) + qarn_core::new_id());
  if (auto error = file_system().create_new(path, bytes)) {
    remove_quietly(path);
    return std::unexpected(error);
  }
  return path;
}

FsResult<void> write_replace(const fs::path& path, std::span<const std::uint8_t> bytes) {
  auto temporary = write_temp(parent_or_dot(path), bytes);
  if (!temporary) return std::unexpected(temporary.error());
  // A cloud drive's app may hold the target for a moment while it uploads.
  static constexpr std::chrono::milliseconds kWaits[] = {std::chrono::milliseconds(50),
                                                         std::chrono::milliseconds(100),
                                                         std::chrono::milliseconds(150)};
  std::error_code error = file_system().rename(*temporary, path);
  for (auto wait : kWaits) {
    if (!is_permission(error)) break;
    std::this_thread::sleep_for(wait);
    error = file_system().rename(*temporary, path);
  }
  if (!error) return {};
  remove_quietly(*temporary);
  return std::unexpected(error);
}

FsResult<void> write_new(const fs::path& path, std::span<const std::uint8_t> bytes) {
  auto temporary = write_temp(parent_or_dot(path), bytes);
  if (!temporary) return std::unexpected(temporary.error());
  std::error_code error = file_system().link(*temporary, path);
  if (error && error != std::errc::file_exists) {
    // Some cloud drives' file systems have no hard links: rename without
    // replacing instead, so a file another device wrote meanwhile stays.
    error = file_system().rename_no_replace(*temporary, path);
    if (no_replace_unsupported(error)) {
      std::error_code status_error;
      const auto there = fs::symlink_status(path, status_error);
      error = fs::exists(there) ? make_error(std::errc::file_exists) : file_system().rename(*temporary, path);
    }
  }
  remove_quietly(*temporary);
  if (error) return std::unexpected(error);
  return {};
}

void sweep_temps(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  const auto now = fs::file_time_type::clock::now();
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code entry_error;
    const auto status = it->symlink_status(entry_error);
    if (entry_error) continue;
    const auto modified = it->last_write_time(entry_error);
    if (entry_error || modified > now || now - modified <= kTempMaxAge) continue;
    const std::string name = qarn_support::lossy_utf8(it->path().filename().string());
    if (!name.starts_with(kTempPrefix) || fs::is_directory(status)) continue;
    remove_quietly(it->path());
  }
}

SyncError io_error(const std::error_code& error, bool writing) {
  qarn_log::debug(kFilesLogTarget, "sync folder: {} while {}", kind_name(error), writing ? "writing" : "reading");
  std::string_view sentence = writing ? kCouldNotWrite : kCouldNotRead;
  if (error == std::errc::no_such_file_or_directory) {
    sentence = kFolderNotFound;
  } else if (is_permission(error) || error == std::errc::read_only_file_system) {
    sentence = writing ? kCannotWrite : kCouldNotRead;
  } else if (qarn_support::no_room(error)) {
    sentence = kDriveFull;
  }
  return SyncError::config(std::string(sentence));
}

std::optional<std::string> device_key(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  for (char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '_') return std::nullopt;
  }
  return qarn_support::ascii_upper(text);
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xF]);
  }
  return out;
}

}  // namespace qarn_sync::folder::files
