#include "qarn_core/pipeline/files.hpp"

#include <system_error>

#include <fmt/format.h>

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
