// Reading batch files that a cloud drive may still be bringing: a file that
// failed to read is remembered with its time and length, so it is not read
// again for a while unless it changes, and pull can tell how long a file or
// a missing sequence number has kept it waiting.
#include "folder/relay_inner.hpp"
#include "qarn_support/files.hpp"

namespace qarn_sync::folder {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxBatchBytes = 16 * 1024 * 1024;
// A read that failed this soon after the file was changed may have met it
// half written: such a file is read again at every pull.
constexpr auto kSettleAfterChange = std::chrono::seconds(2);
constexpr auto kRereadDamagedEvery = std::chrono::seconds(300);

// The listing's length may be stale, or 0 for a device under the name, so
// the limit is counted again while reading.
std::optional<std::vector<std::uint8_t>> whole_file(const fs::path& path) {
  auto text = qarn_support::read_regular_file(path, {.max_bytes = kMaxBatchBytes});
  if (!text) return std::nullopt;
  return std::vector<std::uint8_t>(text->begin(), text->end());
}

bool same_form(const Invalid& entry, const files::BatchName& name) {
  return entry.size == name.size && entry.modified == name.modified;
}

}  // namespace

std::optional<files::Batch> Inner::read_batch(std::string_view from_device, const files::BatchName& name) {
  if (name.placeholder || name.size > kMaxBatchBytes) return std::nullopt;
  {
    std::lock_guard lock(state_lock);
    auto found = state.invalid.find(name.path);
    if (found != state.invalid.end() && name.modified && same_form(found->second, name) &&
        found->second.failed_wall >= *name.modified + kSettleAfterChange &&
        steady_now() - found->second.failed_at < kRereadDamagedEvery)
      return std::nullopt;
  }
  std::optional<files::Batch> batch;
  if (auto bytes = whole_file(name.path)) {
    batch = files::decode_batch(*bytes, from_device, name.first, name.last);
    if (batch && batch->group != group) batch.reset();
  }
  std::lock_guard lock(state_lock);
  auto found = state.invalid.find(name.path);
  if (batch) {
    if (found != state.invalid.end()) state.invalid.erase(found);
  } else if (found != state.invalid.end()) {
    found->second.failed_at = steady_now();
    found->second.failed_wall = std::chrono::system_clock::now();
  }
  return batch;
}

std::chrono::steady_clock::duration Inner::invalid_for(const files::BatchName& name) {
  const auto now = steady_now();
  std::lock_guard lock(state_lock);
  auto [entry, made] = state.invalid.try_emplace(name.path);
  if (made || !same_form(entry->second, name))
    entry->second = Invalid{name.modified, name.size, now, now, std::chrono::system_clock::now()};
  return now - entry->second.since;
}

std::chrono::steady_clock::duration Inner::gap_for(const std::string& from_device, std::int64_t position) {
  const auto now = steady_now();
  std::lock_guard lock(state_lock);
  auto [entry, made] = state.gaps.try_emplace(from_device, Gap{position, now});
  if (entry->second.position != position) entry->second = Gap{position, now};
  return now - entry->second.since;
}

}  // namespace qarn_sync::folder
