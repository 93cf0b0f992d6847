// The scans waiting between "import_scan" and "import_run". Only the list
// operations run under the mutex; scanning and writing never do.
#include <fmt/format.h>

#include "corvane/commands/import_dir.hpp"

namespace corvane::commands::import_dir {

namespace {

template <class Queue>
void keep_newest(Queue& queue, std::size_t limit) {
  while (queue.size() > limit) queue.pop_front();
}

}  // namespace

std::string ScanCache::insert(std::vector<std::filesystem::path> roots, std::shared_ptr<const ScanResult> scan,
                              std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  ++counter_;
  std::string id = fmt::format("scan-{:x}-{}", static_cast<std::uint64_t>(now_ms), counter_);
  scans_.emplace_back(id, std::move(scan));
  keep_newest(scans_, kMaxScans);
  roots_.emplace_back(id, std::move(roots));
  keep_newest(roots_, kMaxRoots);
  return id;
}

CacheLookup ScanCache::get(std::string_view scan_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, scan] : scans_)
    if (id == scan_id) return Cached{scan};
  for (const auto& [id, roots] : roots_)
    if (id == scan_id) return Expired{roots};
  return Missing{};
}

void ScanCache::refresh(const std::string& scan_id, std::shared_ptr<const ScanResult> scan) {
  std::lock_guard lock(mutex_);
  std::erase_if(scans_, [&](const auto& entry) { return entry.first == scan_id; });
  scans_.emplace_back(scan_id, std::move(scan));
  keep_newest(scans_, kMaxScans);
}

}  // namespace corvane::commands::import_dir
