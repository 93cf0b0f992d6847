#include "search_key_ranges.hpp"

#include <algorithm>

namespace qarn_core::repo {

Result<void> record_search_keys(Conn& conn, std::string_view meeting_id, std::vector<std::int64_t> keys) {
  if (keys.empty()) return {};
  std::ranges::sort(keys);
  auto insert = QARN_TRY(
      conn.prepare("INSERT OR REPLACE INTO search_key_ranges (first_key, last_key, meeting_id) VALUES (?1, ?2, ?3)"));
  for (std::size_t first = 0; first < keys.size();) {
    std::size_t last = first;
    while (last + 1 < keys.size() && keys[last + 1] == keys[last] + 1) ++last;
    QARN_CHECK(insert.bind({keys[first], keys[last], meeting_id}));
    QARN_CHECK(insert.step());
    QARN_CHECK(insert.reset());
    first = last + 1;
  }
  return {};
}

Result<void> forget_search_keys(Conn& conn, std::string_view meeting_id) {
  QARN_CHECK(conn.execute("DELETE FROM search_key_ranges WHERE meeting_id = ?1", {meeting_id}));
  return {};
}

Result<SearchKeyRuns> SearchKeyRuns::open(Conn& conn) {
  SearchKeyRuns runs{QARN_TRY(conn.prepare("SELECT first_key, last_key, meeting_id FROM search_key_ranges "
                                           "WHERE first_key <= ?1 ORDER BY first_key DESC LIMIT 1"))};
  runs.conn_ = &conn;
  return runs;
}

Result<std::optional<SearchKeyRuns::Run>> SearchKeyRuns::run_of(std::int64_t key) {
  if (last_ && last_->first <= key && key <= last_->last) return last_;
  if (read_) return last_ = in_read(key);
  if (++seeks_ > kSeeksBeforeReadingAll) {
    QARN_CHECK(read_all());
    return last_ = in_read(key);
  }
  QARN_CHECK(seek_.bind({key}));
  std::optional<Run> found;
  if (QARN_TRY(seek_.step())) {
    const Row row = seek_.row();
    if (key <= row.int64(1)) found = Run{row.int64(0), row.int64(1), sought_.emplace_back(row.text_view(2))};
  }
  QARN_CHECK(seek_.reset());
  if (found) last_ = found;
  return found;
}

Result<void> SearchKeyRuns::read_all() {
  std::vector<std::pair<std::size_t, std::size_t>> names;  // where each run's meeting id sits in names_
  QARN_CHECK(conn_->each("SELECT first_key, last_key, meeting_id FROM search_key_ranges ORDER BY first_key", {},
                         [&](const Row& row) {
                           const std::string_view name = row.text_view(2);
                           runs_.push_back({row.int64(0), row.int64(1), {}});
                           names.emplace_back(names_.size(), name.size());
                           names_ += name;
                         }));
  // The views are taken once names_ no longer grows.
  for (std::size_t r = 0; r < runs_.size(); ++r)
    runs_[r].meeting = std::string_view(names_).substr(names[r].first, names[r].second);
  read_ = true;
  return {};
}

std::optional<SearchKeyRuns::Run> SearchKeyRuns::in_read(std::int64_t key) {
  auto start = runs_.begin();
  if (at_ < runs_.size() && runs_[at_].first <= key) start += static_cast<std::ptrdiff_t>(at_);
  auto after = std::upper_bound(start, runs_.end(), key, [](std::int64_t k, const Run& run) { return k < run.first; });
  if (after == runs_.begin()) return std::nullopt;
  --after;
  at_ = static_cast<std::size_t>(after - runs_.begin());
  if (key <= after->last) return *after;
  return std::nullopt;
}

}  // namespace qarn_core::repo
