#include <algorithm>
#include "folder/relay_inner.hpp"
#include "qarn_sync/folder/files.hpp"
#include "qarn_sync/folder/setup.hpp"

namespace qarn_sync::folder {
namespace {

struct OwnBatch {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t modified_ms = 0;
};

}  // namespace

Result<std::optional<Reach>> FolderRelay::reach() const {
  const Inner& in = *inner_;
  if (in.options.restricted && (*in.options.restricted)()) return std::unexpected(SyncError::config(std::string(kRestricted)));
  auto own = in.own_now();
  if (!own) own = in.read_own_file();
  if (!own) return std::optional<Reach>();
  const std::int64_t now = setup::now_ms();
  const std::int64_t gap = off_gap_ms(in.options.touch_every);
  std::int64_t online_start = own->online_since_ms.value_or(now);
  if (own->last_seen_ms && now - *own->last_seen_ms > gap) online_start = now;

  const auto names = QARN_TRY(in.own_batches());
  std::vector<OwnBatch> batches;
  for (const auto& name : names) {
    if (!name.modified || *name.modified < std::chrono::system_clock::time_point{}) continue;
    batches.push_back({name.first, name.last, setup::ms_since_1970(*name.modified)});
  }
  if (batches.empty()) return std::optional<Reach>();

  auto scan = QARN_TRY(in.scan_devices());
  Reach reach;
  for (const auto& record : scan.devices) {
    if (record.device_id == in.device || !record.read_upto) continue;
    const auto mark_it = record.read_upto->find(in.device);
    const std::int64_t mark = mark_it == record.read_upto->end() ? 0 : mark_it->second;
    const OwnBatch* oldest = nullptr;
    for (const auto& batch : batches)
      if (batch.last > mark && (!oldest || batch.first < oldest->first)) oldest = &batch;
    if (!oldest) return std::optional<Reach>();
    const std::int64_t created = record.created_ms > now ? 0 : record.created_ms;
    const std::int64_t waiting = std::max(oldest->modified_ms, created);
    if (now - std::max(waiting, online_start) < in.options.reach_grace.count()) return std::optional<Reach>();
    reach.device_names.push_back(record.name);
    reach.since_ms = std::max(reach.since_ms, waiting);
  }
  if (reach.device_names.empty()) return std::optional<Reach>();
  return std::optional<Reach>(std::move(reach));
}

}  // namespace qarn_sync::folder
