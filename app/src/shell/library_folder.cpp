// The data folder as the desktop program takes it at start: a folder it can write, kept private, and used by one
// desktop program at a time.
#include "corvane/shell/library_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/core.h>

#include "qarn_core/library/paths.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_log/log.hpp"

namespace corvane::library_folder {

namespace fs = std::filesystem;

namespace {

// A path inside a sentence, which the start's dialog, banner and error line
// show as plain text.
std::string shown(const fs::path& path) { return qarn_core::isolated(path.string()); }

bool read_only(const fs::path& path) { return ::access(path.c_str(), W_OK) != 0 && (errno == EROFS || errno == EACCES); }

}  // namespace

qarn_support::Result<void, std::string> check(const fs::path& data_dir) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return std::unexpected(fmt::format("The library folder {} cannot be created: {}.", shown(data_dir), ec.message()));
  if (read_only(data_dir))
    return std::unexpected(fmt::format("The library folder {} is read-only; Orvek needs to write to it.", shown(data_dir)));
  const fs::path database = data_dir / qarn_core::paths::kDatabaseFile;
  if (fs::exists(database, ec) && read_only(database))
    return std::unexpected(fmt::format("The meeting database {} is read-only; Orvek needs to write to it.", shown(database)));

  struct stat st {};
  if (::stat(data_dir.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
    qarn_log::warn(kTarget, "the library folder {} can be read by other users (mode {:o}); chmod 700 keeps it private",
                   data_dir.string(), st.st_mode & 0777);
  return {};
}

Lock::~Lock() { ::close(fd_); }

qarn_support::Result<std::shared_ptr<Lock>, std::string> lock(const fs::path& data_dir) {
  const fs::path path = data_dir / kLockFile;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return std::unexpected(fmt::format("The library lock {} cannot be opened: {}.", shown(path), std::strerror(errno)));
  auto held = std::make_shared<Lock>(fd);
  // flock() locks belong to the open file, not the process: they hold across
  // login sessions and are released when the program ends however it ends.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return std::unexpected(fmt::format(
          "The library in {} is in use by another Orvek program, perhaps in another login session. Quit that one first.",
          shown(data_dir)));
    return std::unexpected(fmt::format("The library lock {} cannot be taken: {}.", shown(path), std::strerror(errno)));
  }
  return held;
}

}  // namespace corvane::library_folder
