#include "qarn_core/pipeline/files.hpp"

#include <system_error>

#include <fmt/format.h>

#include "qarn_core/library/paths.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/utf8.hpp"
#include "pipeline/log_target.hpp"

namespace qarn_core::pipeline {
namespace {
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempFile::~TempFile() { remove(); }

void TempFile::remove() noexcept {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    qarn_log::warn(kLogTarget, "cannot remove {}: {}", path_.string(), ec.message());
  }
  path_.clear();
}

std::size_t sweep_run_leftovers(const std::filesystem::path& data_dir) {
  namespace fs = std::filesystem;
  std::size_t removed = 0;
  for (const auto& meeting : paths::meeting_folders(data_dir)) {
    for (const std::string_view name : kRunTemporaryFiles) {
      const fs::path leftover = meeting.path / name;
      // A folder of that name is nobody's temporary file; a link goes, its
      // target stays.
      std::error_code ec;
      if (fs::is_directory(fs::symlink_status(leftover, ec)) || ec) continue;
      if (fs::remove(leftover, ec)) {
        qarn_log::info(kLogTarget, "meeting {}: removed {} left by an interrupted run", meeting.id, name);
        ++removed;
      } else if (ec) {
        qarn_log::warn(kLogTarget, "cannot remove {}: {}", leftover.string(), ec.message());
      }
    }
  }
  return removed;
}

Result<std::filesystem::path> safe_join(const std::filesystem::path& folder, std::string_view name) {
  const std::filesystem::path candidate(name);
  const bool plain = !name.empty() && name != "." && name != ".." && !candidate.is_absolute() &&
                     candidate.has_filename() && candidate.filename().native() == name;
  if (!plain) return fail(Error::invalid(fmt::format("track file is not a plain name: {}", quoted(name))));
  return folder / candidate;
}

std::string file_name(const std::filesystem::path& path) {
  return qarn_support::lossy_utf8(path.filename().string(), qarn_support::Replacement::maximal_subpart);
}

}  // namespace qarn_core::pipeline
