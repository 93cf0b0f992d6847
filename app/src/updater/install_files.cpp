// The file moves of an install: the one-step swap, the copy across file
// systems, and removing what an install leaves behind.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "corvane/updater/install.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/files.hpp"

namespace corvane::updater::mac_install {
namespace {

constexpr std::string_view kFilesLogTarget = "corvane::updater";

std::error_code files_errno() { return {errno, std::generic_category()}; }

bool has_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

}  // namespace

std::error_code exchange(const std::filesystem::path& first, const std::filesystem::path& second) {
  if (has_nul(first) || has_nul(second)) return std::make_error_code(std::errc::invalid_argument);
  if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) return files_errno();
  return {};
}

std::error_code copy_entries(const std::filesystem::path& source, const std::filesystem::path& target) {
  std::error_code error;
  for (std::filesystem::directory_iterator entries(source, error), end; !error && entries != end;
       entries.increment(error)) {
    const auto from = entries->path();
    const auto to = target / from.filename();
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) return files_errno();
    const auto mode = static_cast<mode_t>(info.st_mode & 0777);
    if (S_ISDIR(info.st_mode)) {
      if (::mkdir(to.c_str(), 0777) != 0) return files_errno();
      if (auto failed = copy_entries(from, to)) return failed;
      if (::chmod(to.c_str(), mode) != 0) return files_errno();
    } else if (S_ISREG(info.st_mode)) {
      // The source's permission bits exactly, whatever the umask.
      auto copied = qarn_support::copy_new_file(from, to, {.mode = mode, .follow_source_link = false});
      if (!copied) return copied.error().code;
    } else if (S_ISLNK(info.st_mode)) {
      std::filesystem::create_symlink(std::filesystem::read_symlink(from, error), to, error);
      if (error) return error;
    } else {
      return std::make_error_code(std::errc::not_supported);
    }
  }
  return error;
}

qarn_support::Result<bool, std::error_code> remove_any(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (error) return std::unexpected(error);
  if (status.type() == std::filesystem::file_type::directory)
    std::filesystem::remove_all(path, error);
  else
    std::filesystem::remove(path, error);
  if (error) return std::unexpected(error);
  return true;
}

void remove_logged(const std::filesystem::path& path) {
  if (auto removed = remove_any(path); !removed)
    qarn_log::log(qarn_log::Level::Warn, kFilesLogTarget, "update: cannot remove {}: {}", path.string(),
                  removed.error().message());
}

void remove_leftovers(const std::filesystem::path& bundle) {
  for (auto suffix : {kBackupSuffix, kNewSuffix}) {
    const auto path = sibling(bundle, suffix);
    auto removed = remove_any(path);
    if (!removed)
      qarn_log::log(qarn_log::Level::Warn, kFilesLogTarget, "update: cannot remove {}: {}", path.string(),
                    removed.error().message());
    else if (*removed)
      qarn_log::log(qarn_log::Level::Info, kFilesLogTarget, "update: removed {}", path.string());
  }
}

}  // namespace corvane::updater::mac_install
