// The library database's failures at start, in words a person can act on.
#include "corvane/shell/start_failure.hpp"

#include <fmt/core.h>

#include "corvane/recording/disk.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/text/unicode.hpp"

namespace corvane::start_failure {

namespace fs = std::filesystem;

namespace {

// Below this much free on the library's disk, an I/O failure at start is
// taken for a full disk. Only a reading of the failure: the start itself
// needs no set amount, so the sentence names none.
constexpr std::uint64_t kFullBelow = 100 * disk::kMiB;

// SQLite may report a disk with no room for its shared-memory file or
// journal as an I/O error, or as a file it cannot open, without the system's
// reason; the free space, read once, tells a full disk from a failing one. A
// busy or damaged database is never taken for a full disk.
bool for_want_of_room(const qarn_core::Error& error, const qarn_support::Result<std::uint64_t, std::string>& free) {
  if (error.is(qarn_core::Error::Kind::DiskFull)) return true;
  return (error.file_failure() || error.database_io_failure()) && free && *free < kFullBelow;
}

}  // namespace

StartFailure database_failure(const qarn_core::Error& error, const fs::path& data_dir, std::string_view doing) {
  const auto free = disk::probe(data_dir);
  if (for_want_of_room(error, free)) {
    return {fmt::format("The disk that holds the library folder {} is full{}, so Orvek could not write its library "
                        "there. Free some space on it, then choose Try again.",
                        qarn_core::isolated(data_dir.string()),
                        free ? fmt::format(" ({} free)", disk::human(*free)) : std::string())};
  }
  if (error.damaged_database())
    return {fmt::format("The library file {} is damaged, so Orvek cannot open it. Orvek left the file as it was, and "
                        "the recordings beside it are untouched. Put a backup copy of the file in its place, then open "
                        "Orvek again.",
                        qarn_core::isolated((data_dir / qarn_core::paths::kDatabaseFile).string())),
            false};
  return {fmt::format("The meeting database could not be {}: {}", doing, error.message()),
          !error.is(qarn_core::Error::Kind::SchemaTooNew)};
}

}  // namespace corvane::start_failure
