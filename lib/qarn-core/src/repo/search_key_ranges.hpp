// The library's record of which full-text index rows belong to which
// meeting, kept as runs of row keys ("search_key_ranges"), so a search can
// tell a hit's meeting from its key instead of reading the hit's stored row.
// Only rows the transcript repository wrote under their own turns' keys are
// recorded, one run for keys that follow each other with no other row
// between; a row anywhere else (its key was taken, a kept-aside turn's, a
// row another program wrote) is in no run, and its meeting is read from the
// row. Written with the rows (transcript.cpp), filled once by the upgrade
// that made the table (db/migrations.cpp), read by the search
// (transcript_hits.cpp).
#pragma once

#include <cstdint>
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

// Every run of the library, read once for a search, and the meeting a key
// falls in.
class SearchKeyRanges {
 public:
  static Result<SearchKeyRanges> read(Conn& conn);

  // The run holding `key`, or kNone: its meeting is then the row's own.
  // `from` is the run of the key asked before, where a search reading its
  // hits in key order finds the next one at once.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t run_of(std::int64_t key, std::size_t& from) const;
  std::size_t runs() const { return runs_.size(); }
  std::string_view meeting_of(std::size_t run) const {
    return std::string_view(names_).substr(runs_[run].name_at, runs_[run].name_size);
  }

 private:
  struct Run {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::uint32_t name_at = 0;
    std::uint32_t name_size = 0;
  };
  std::vector<Run> runs_;  // by first key
  std::string names_;      // the runs' meeting ids one after another, to read 10,000 of them with few allocations
};

}  // namespace qarn_core::repo
