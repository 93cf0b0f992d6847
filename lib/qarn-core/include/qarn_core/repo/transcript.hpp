// What was said in a meeting: the recognised words of each track, the speaker
// turns, and the full-text index over the turns. The pipeline, speaker
// attribution and importing replace a meeting's whole transcript at once; the
// meeting page, the MCP store, Ask and the notes folder read it; the meeting
// commands and the MCP store search it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/tracks.hpp"

namespace qarn_core::repo {

struct Turn {
  std::string id;  // made by the caller that builds the turns
  TrackKind track_kind = TrackKind::Mic;
  std::optional<std::string> speaker_key;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;

  friend bool operator==(const Turn&, const Turn&) = default;
};

struct WordRow {
  TrackKind track_kind = TrackKind::Mic;
  std::int64_t idx = 0;  // position within its track
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
  std::optional<float> conf;
  std::optional<std::string> speaker_key;

  friend bool operator==(const WordRow&, const WordRow&) = default;
};

struct SearchHit {
  std::string meeting_id;
  std::string turn_id;
  // An excerpt of the turn with U+0002 before and U+0003 after each matched
  // term, and "..." where the turn's text was cut.
  std::string snippet;

  friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

// How many turns of one meeting hold a hit.
struct MeetingHitCount {
  std::string meeting_id;
  std::uint64_t turns = 0;

  friend bool operator==(const MeetingHitCount&, const MeetingHitCount&) = default;
};

// A hit with the moment its turn starts; none when the turn is gone since
// the index was written.
struct SaidHit {
  SearchHit hit;
  std::optional<std::int64_t> start_ms;

  friend bool operator==(const SaidHit&, const SaidHit&) = default;
};

// One meeting's hits in the order they were said: how many turns hold one,
// and the page of them asked for.
struct MeetingSaidHits {
  std::string meeting_id;
  std::uint64_t turns = 0;
  std::vector<SaidHit> hits;

  friend bool operator==(const MeetingSaidHits&, const MeetingSaidHits&) = default;
};

// A search's first page: every meeting that holds a hit with its count, as
// `TranscriptRepo::hit_counts` gives them, and the passages of the first
// meetings, as `TranscriptRepo::hits_in` gives them.
struct RankedSearch {
  std::vector<MeetingHitCount> counts;
  std::vector<MeetingSaidHits> said;
};

// One hit as the index ranks it (`hit_rank`, lower is better), by its index
// row.
struct RankedRow {
  std::int64_t row = 0;
  double rank = 0;
};

// A meeting's hits from one pass over the index, in the order the index
// holds them, and the rank of its best.
struct MeetingRanks {
  std::string meeting_id;
  double best = 0;
  std::vector<RankedRow> rows;
};

// Snippet markers; removed from turn texts before indexing, so a marker in a
// snippet always comes from the index.
inline constexpr char kMatchStart = '\x02';
inline constexpr char kMatchEnd = '\x03';

// The user's query as an FTS5 match expression: every white-space-separated
// piece that holds a word (qarn_core/text/analyzer.hpp) becomes one quoted
// string, so operators, column filters, stars and parentheses are searched
// as plain text, and the index's tokenizer reads each as a phrase of its
// words; pieces are joined by spaces, which FTS5 reads as AND. Empty when
// the query holds no word.
std::string fts_query(std::string_view query);

// The full-text index of what was said: every turn, and every turn of a
// transcript kept aside from an import beside its audio (`imported_turns`,
// rows with no turn id), analyzed by the library's text analyzer.
inline constexpr std::string_view kSearchIndex = "transcript_fts";

// The index keys each turn's row by the turn's own rowid plus this base, so
// a meeting's rows are found through the turns' index instead of a scan of
// the whole index (its meeting column is not indexed); the rows of
// kept-aside turns by theirs plus the second, above every row of a turn.
inline constexpr std::int64_t kTurnSearchRowidBase = std::int64_t{1} << 40;
inline constexpr std::int64_t kImportedSearchRowidBase = std::int64_t{1} << 41;

class TranscriptRepo {
 public:
  explicit TranscriptRepo(const Db& db) : db_(db) {}

  // By start, then id.
  Result<std::vector<Turn>> turns(std::string_view meeting_id) const;
  // The same turns with neither text nor id: who spoke when, all a list
  // row's speaker strip needs, at a cost that does not grow with what was
  // said.
  Result<std::vector<Turn>> turn_times(std::string_view meeting_id) const;
  // Grouped by track in stored-text order (mic, mixed, system), each by idx.
  Result<std::vector<WordRow>> words(std::string_view meeting_id) const;
  // Best match first, at most `limit` hits.
  Result<std::vector<SearchHit>> search(std::string_view query, std::uint32_t limit) const;
  // Every meeting that holds a hit, the meeting of the best hit first, each
  // with how many of its turns hold one (transcript_hits.cpp). Counted in
  // one pass over the index, so a meeting that says the words hundreds of
  // times does not push the others out of sight.
  Result<std::vector<MeetingHitCount>> hit_counts(std::string_view query) const;
  // The hits of each of `meeting_ids` that holds one, in the order given:
  // how many turns hold one and, in the order they were said, at most
  // `limit` from its `offset`-th (0 the first). Read through the meetings'
  // own turns, so the cost is theirs, not the library's.
  Result<std::vector<MeetingSaidHits>> hits_in(std::string_view query, const std::vector<std::string>& meeting_ids,
                                               std::uint32_t offset, std::uint32_t limit) const;
  // Both from one pass over the index: every meeting's count, and the first
  // `limit` passages of each of the first `meetings` in the order said.
  Result<RankedSearch> first_page(std::string_view query, std::size_t meetings, std::uint32_t limit) const;
  // Every hit of the match expression `expr` (fts_query), each ranked as the
  // index reads it, gathered by meeting in one pass: the meeting of the best
  // hit first, equal bests by meeting id. Only the meetings `keep` accepts
  // when it is given, each asked once. `every_hit`, when given, gets the row
  // of every hit, the others' too, in ascending order (for excerpts_in).
  static Result<std::vector<MeetingRanks>> ranked_meetings_in(
      Conn& conn, std::string_view expr, const std::function<bool(std::string_view meeting_id)>& keep = {},
      std::vector<std::int64_t>* every_hit = nullptr);
  // The excerpts (hit_window) of the index rows `rows` that match `expr`,
  // by row, with the meeting and turn each row names. The index is walked
  // from the first row to the last, a match started once; given every row
  // that matches (`every_hit`, in ascending order), a long run of other hits
  // between two rows is skipped by starting the match again past it. A row
  // that does not match is left out.
  static Result<std::unordered_map<std::int64_t, SearchHit>> excerpts_in(
      Conn& conn, std::string_view expr, std::vector<std::int64_t> rows, const std::vector<std::int64_t>& every_hit = {});
  // Replaces the meeting's words, turns and search rows together.
  Result<void> replace(std::string_view meeting_id, const std::vector<WordRow>& words,
                       const std::vector<Turn>& turns) const;
  Result<std::optional<std::int64_t>> turn_start_ms(std::string_view turn_id) const;

  static Result<std::vector<Turn>> turns_in(Conn& conn, std::string_view meeting_id);
  static Result<std::vector<WordRow>> words_in(Conn& conn, std::string_view meeting_id);
  // Relies on the caller's transaction: the first failing statement stops it
  // and leaves undoing to that transaction.
  static Result<void> replace_in(Conn& conn, std::string_view meeting_id, const std::vector<WordRow>& words,
                                 const std::vector<Turn>& turns);

  // The search rows of the meeting's turns, found through its turns.
  static Result<void> remove_search_rows_in(Conn& conn, std::string_view meeting_id);

  // For a meeting whose turns were written row by row (sync): every search
  // row of a turn under its id goes, whatever turns it has now, and its
  // stored turns are indexed afresh.
  static Result<void> reindex_in(Conn& conn, std::string_view meeting_id);

 private:
  const Db& db_;
};

}  // namespace qarn_core::repo
