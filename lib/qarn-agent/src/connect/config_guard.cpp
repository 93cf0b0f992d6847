// What happens before a configuration file is written: refusing files the
// app must not touch, following links to the real file, and keeping one
// backup of the file as it was before the app's first edit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "qarn_agent/connect/safe_edit.hpp"
#include "connect/fd_io.hpp"

namespace qarn_agent::connect {
namespace {

// Longer chains are taken for a loop, as the system itself does.
constexpr int kMaxLinksFollowed = 16;

}  // namespace

std::optional<std::string> write_refusal(const std::filesystem::path& path) {
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0) return std::nullopt;
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) {
    if (!S_ISLNK(own.st_mode)) return std::nullopt;
    return fmt::format(
        "{} is a link to a file that is not there, so it was left unchanged. Fix the link, or use Copy config to add "
        "the entry by hand.",
        path.string());
  }
  if ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return fmt::format(
        "{} is read-only, so it was left unchanged. Make it writable, or use Copy config to add the entry by hand.",
        path.string());
  }
  return std::nullopt;
}

ConfigResult<std::filesystem::path> resolve_link(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int followed = 0;;) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      return std::unexpected(fmt::format("Could not follow the link {}: {}.", current.string(), errno_code().message()));
    }
    const std::filesystem::path link_text(std::string(buffer.data(), static_cast<std::size_t>(n)));
    current = link_text.is_absolute() ? link_text : current.parent_path() / link_text;
    if (++followed == kMaxLinksFollowed) {
      return std::unexpected(fmt::format("{} links to itself, so it was left unchanged.", path.string()));
    }
  }
}

std::filesystem::path backup_path(const std::filesystem::path& path) {
  std::filesystem::path backup = path;
  backup += std::string(kBackupSuffix);
  return backup;
}

ConfigResult<void> backup_once(const std::filesystem::path& path, std::string_view text) {
  const auto backup = backup_path(path);
  const auto failed = [&](const std::error_code& error) {
    return std::unexpected(
        fmt::format("Could not back up {} first, so it was left unchanged: {}.", path.string(), error.message()));
  };
  struct stat existing {};
  if (::lstat(backup.c_str(), &existing) == 0) return {};

  struct stat original {};
  const bool mode_known = ::stat(path.c_str(), &original) == 0;
  const mode_t mode = mode_known ? (original.st_mode & 07777) : 0666;
  const int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    // Another edit made it a moment ago: it holds the same first version.
    if (errno == EEXIST) return {};
    return failed(errno_code());
  }
  std::error_code error;
  if (mode_known && ::fchmod(fd, mode) != 0) error = errno_code();
  if (!error) error = write_all_fd(fd, text);
  if (!error && ::fsync(fd) != 0) error = errno_code();
  if (::close(fd) != 0 && !error) error = errno_code();
  if (error) {
    ::unlink(backup.c_str());
    return failed(error);
  }
  return {};
}

ConfigResult<void> ensure_backup(const std::filesystem::path& path) {
  auto text = read_config(path);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return {};
  return backup_once(path, **text);
}

}  // namespace qarn_agent::connect
