// Putting a new version of a configuration file in place: a temporary file
// beside the real one, then an atomic exchange of the two names that is
// undone when another program wrote the file just before it.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "connect/fd_io.hpp"
#include "qarn_agent/connect/safe_edit.hpp"

namespace qarn_agent::connect {
namespace {

constexpr int kTempNameTries = 16;

std::string temp_random_part() {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string out;
  for (int i = 0; i < 6; ++i) out.push_back(kLetters[pick(engine)]);
  return out;
}

// A file system that cannot exchange or refuse-to-replace names answers one
// of these; the plain rename is then the best there is.
bool cannot_exchange(const std::error_code& error) {
  const int e = error.value();
  return error.category() == std::generic_category() &&
         (e == EINVAL || e == ENOTSUP || e == ENOSYS || e == EOPNOTSUPP);
}

std::error_code rename_flags(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) != 0) return errno_code();
  return {};
}

std::error_code plain_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_code();
  return {};
}

// Moves `from` to `to` unless something is there: with RENAME_NOREPLACE, or
// on file systems without it by a hard link, which refuses an existing name
// just the same.
std::error_code move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto error = rename_flags(from, to, RENAME_NOREPLACE);
  if (!error || !cannot_exchange(error)) return error;
  if (::link(from.c_str(), to.c_str()) != 0) return errno_code();
  ::unlink(from.c_str());
  return {};
}

}  // namespace

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), kept_(std::exchange(other.kept_, true)) {}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!kept_) ::unlink(path_.c_str());
}

std::error_code TempFile::write_and_sync(std::string_view bytes) {
  std::error_code error = write_all_fd(fd_, bytes);
  if (!error && ::fsync(fd_) != 0) error = errno_code();
  if (::close(fd_) != 0 && !error) error = errno_code();
  fd_ = -1;
  return error;
}

qarn_support::Result<TempFile, std::error_code> temp_file(const std::filesystem::path& folder,
                                                          std::string_view file_name,
                                                          std::optional<mode_t> mode) {
  const std::string prefix =
      file_name.starts_with('.') ? fmt::format("{}.", file_name) : fmt::format(".{}.", file_name);
  std::error_code error;
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    auto path = folder / fmt::format("{}{}{}", prefix, temp_random_part(), kTempSuffix);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
    if (fd < 0) {
      error = errno_code();
      if (errno == EEXIST) continue;
      return std::unexpected(error);
    }
    TempFile file(std::move(path), fd);
    if (mode && ::fchmod(fd, *mode) != 0) return std::unexpected(errno_code());
    return file;
  }
  return std::unexpected(error);
}

std::error_code system_swap(const std::filesystem::path& a, const std::filesystem::path& b) {
  return rename_flags(a, b, RENAME_EXCHANGE);
}

qarn_support::Result<bool, std::error_code> replace_if_unchanged(TempFile& temporary,
                                                                 const std::filesystem::path& target,
                                                                 const std::optional<Stamp>& expected,
                                                                 const Swap& swap) {
  const auto& temp = temporary.path();
  if (!expected) {
    auto error = move_no_replace(temp, target);
    if (!error) {
      temporary.keep();
      return true;
    }
    if (error == std::errc::file_exists) return false;
    return std::unexpected(error);
  }

  const auto ours = stamp_now(temp);
  if (auto error = swap(temp, target)) {
    if (error == std::errc::no_such_file_or_directory) return false;
    if (!cannot_exchange(error)) return std::unexpected(error);
    if (auto renamed = plain_rename(temp, target)) return std::unexpected(renamed);
    temporary.keep();
    return true;
  }
  // The temporary name now holds the version that was replaced.
  if (stamp_now(temp) == expected) return true;  // the old file goes with `temporary`

  // Another program wrote the file between the test and the exchange: its
  // version goes back unless something newer already replaced ours.
  const auto now = stamp_now(target);
  if (now && now == ours) {
    if (auto error = swap(temp, target)) return std::unexpected(error);
  }
  return false;
}

std::string replace_failed(const std::filesystem::path& path, const std::error_code& error) {
  return fmt::format("Could not write {}: {}.", path.string(), error.message());
}

}  // namespace qarn_agent::connect
