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

Result<SearchKeyRanges> SearchKeyRanges::read(Conn& conn) {
  SearchKeyRanges ranges;
  QARN_CHECK(conn.each("SELECT first_key, last_key, meeting_id FROM search_key_ranges ORDER BY first_key", {},
                       [&](const Row& row) {
                         const std::string_view name = row.text_view(2);
                         ranges.runs_.push_back({row.int64(0), row.int64(1),
                                                 static_cast<std::uint32_t>(ranges.names_.size()),
                                                 static_cast<std::uint32_t>(name.size())});
                         ranges.names_ += name;
                       }));
  return ranges;
}

std::size_t SearchKeyRanges::run_of(std::int64_t key, std::size_t& from) const {
  auto start = runs_.begin();
  if (from < runs_.size() && runs_[from].first <= key) {
    if (key <= runs_[from].last) return from;
    start += static_cast<std::ptrdiff_t>(from);
  }
  auto after = std::upper_bound(start, runs_.end(), key, [](std::int64_t k, const Run& run) { return k < run.first; });
  if (after == runs_.begin()) return kNone;
  --after;
  from = static_cast<std::size_t>(after - runs_.begin());
  return key <= after->last ? from : kNone;
}

}  // namespace qarn_core::repo
