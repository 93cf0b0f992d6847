#include "qarn_core/enroll/temp_folder.hpp"

#include <algorithm>
#include <system_error>

#include "qarn_core/text/text.hpp"
#include "qarn_log/log.hpp"

namespace qarn_core::enroll {
namespace {

namespace fs = std::filesystem;

bool is_wav(const fs::path& file) { return qarn_core::ascii_lower(file.extension().string()) == ".wav"; }

// Component by component, so "a//b" and "a/b" are the same folder.
bool same_folder(const fs::path& a, const fs::path& b) { return std::ranges::equal(a, b); }

}  // namespace

fs::path temp_dir(const fs::path& data_dir) { return data_dir / kTempFolder; }

std::size_t sweep_temp(const fs::path& data_dir) {
  const fs::path folder = temp_dir(data_dir);
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(folder, ec);
  if (ec || !fs::exists(status)) return 0;
  if (!fs::is_directory(status)) {
    qarn_log::warn(kTarget, "enrollment temp folder is not a plain folder; not sweeping it");
    return 0;
  }
  // A folder whose parent resolves elsewhere (a link further up was swapped)
  // is not ours to empty.
  std::error_code folder_ec;
  std::error_code data_ec;
  const fs::path resolved = fs::canonical(folder, folder_ec);
  const fs::path resolved_data = fs::canonical(data_dir, data_ec);
  if (folder_ec || data_ec || !same_folder(resolved.parent_path(), resolved_data)) {
    qarn_log::warn(kTarget, "enrollment temp folder resolves outside the data folder; not sweeping it");
    return 0;
  }

  std::size_t removed = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    const fs::file_status entry = it->symlink_status(entry_ec);
    if (entry_ec || !fs::is_regular_file(entry) || !is_wav(it->path())) continue;
    if (fs::remove(it->path(), entry_ec) && !entry_ec) ++removed;
  }
  return removed;
}

void remove_recording(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    qarn_log::warn(kTarget, "cannot remove the enrollment recording: {}", ec.message());
}

}  // namespace qarn_core::enroll
