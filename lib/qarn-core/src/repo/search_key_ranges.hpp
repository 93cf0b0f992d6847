// The library's record of which full-text index rows belong to which
// meeting, kept as runs of row keys ("search_key_ranges"), so a search can
// tell a hit's meeting from its key instead of reading the hit's stored row.
// Only rows the transcript repository wrote under their own turns' keys are
// recorded, one run for keys that follow each other; a row anywhere else
// (its key was taken, a kept-aside turn's, a row another program wrote) is
// in no run, and its meeting is read from the row. Written with the rows
// (transcript.cpp), filled once by the upgrade that made the table
// (db/migrations.cpp), read by the search (transcript_hits.cpp).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"

namespace qarn_core::repo {

// Records the keys of the meeting's rows just written under their turns'
// keys, in any order; a run holds only keys that follow each other, so it
// never spans a row of another meeting.
Result<void> record_search_keys(Conn& conn, std::string_view meeting_id, std::vector<std::int64_t> keys);

// Forgets every run of the meeting, before its rows go.
Result<void> forget_search_keys(Conn& conn, std::string_view meeting_id);

// The run a key falls in, for a search reading its hits in key order. A
// search of few hits seeks each run it meets, as reading all of a large
// library's runs would cost it more than its own hits; past a few hundred
// runs met, all of them are read at once and looked up in memory.
class SearchKeyRuns {
 public:
  static Result<SearchKeyRuns> open(Conn& conn);

  struct Run {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::string_view meeting;  // valid while this object lives
  };
  // The run holding `key`; none when its row's meeting is the row's own.
  Result<std::optional<Run>> run_of(std::int64_t key);

 private:
  explicit SearchKeyRuns(Stmt seek) : seek_(std::move(seek)) {}
  Result<void> read_all();
  std::optional<Run> in_read(std::int64_t key);

  static constexpr int kSeeksBeforeReadingAll = 256;
  Stmt seek_;
  Conn* conn_ = nullptr;
  int seeks_ = 0;
  std::optional<Run> last_;
  std::deque<std::string> sought_;  // the meetings of the runs sought, one each
  bool read_ = false;
  std::vector<Run> runs_;  // all of them by first key, once read
  std::string names_;      // their meeting ids one after another, to read 10,000 of them with few allocations
  std::size_t at_ = 0;     // the run of the key asked before
};

}  // namespace qarn_core::repo
