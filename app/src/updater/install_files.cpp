// The file moves of an install: the one-step swap, the copy across file
// systems, and removing what an install leaves behind.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "corvane/updater/install.hpp"
#include "qarn_log/log.hpp"

namespace corvane::updater::mac_install {
namespace {

constexpr std::string_view kFilesLogTarget = "corvane::updater";

std::error_code files_errno() { return {errno, std::generic_category()}; }

bool has_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

// Closes the descriptor when the copy of one file ends, however it ends.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

std::error_code copy_file_bytes(const std::filesystem::path& source, const std::filesystem::path& target,
                                mode_t mode) {
  OwnedFd in{::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (in.fd < 0) return files_errno();
  OwnedFd out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)};
  if (out.fd < 0) return files_errno();
  std::vector<char> buffer(65536);
  for (;;) {
    const auto got = ::read(in.fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return files_errno();
    }
    if (got == 0) break;
    for (ssize_t written = 0; written < got;) {
      const auto put = ::write(out.fd, buffer.data() + written, static_cast<std::size_t>(got - written));
      if (put < 0) {
        if (errno == EINTR) continue;
        return files_errno();
      }
      written += put;
    }
  }
  if (::fchmod(out.fd, mode) != 0 || ::fsync(out.fd) != 0) return files_errno();
  return {};
}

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
      if (auto failed = copy_file_bytes(from, to, mode)) return failed;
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
