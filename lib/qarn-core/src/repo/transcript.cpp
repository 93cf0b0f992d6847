#include "qarn_core/repo/transcript.hpp"

#include <sqlite3.h>

#include <fmt/core.h>

#include <algorithm>

#include "qarn_core/text/text.hpp"
#include "qarn_core/text/analyzer.hpp"
#include "search_key_ranges.hpp"

namespace qarn_core::repo {
namespace {

Result<Turn> turn_from_row(const Row& row) {
  // Fallible columns are read before the record is built: returning from
  // inside a braced initializer leaks the members already made (g++ 12).
  auto track_kind = QARN_TRY(track_kind_column(row, 1));
  return Turn{
      .id = row.text(0),
      .track_kind = std::move(track_kind),
      .speaker_key = row.opt_text(2),
      .start_ms = row.int64(3),
      .end_ms = row.int64(4),
      .text = row.text(5),
  };
}

Result<WordRow> word_from_row(const Row& row) {
  auto conf = row.opt_real(5);
  // Fallible columns are read before the record is built: returning from
  // inside a braced initializer leaks the members already made (g++ 12).
  auto track_kind = QARN_TRY(track_kind_column(row, 0));
  return WordRow{
      .track_kind = std::move(track_kind),
      .idx = row.int64(1),
      .start_ms = row.int64(2),
      .end_ms = row.int64(3),
      .text = row.text(4),
      .conf = conf ? std::optional<float>(static_cast<float>(*conf)) : std::nullopt,
      .speaker_key = row.opt_text(6),
  };
}

std::string without_markers(std::string_view text) {
  std::string out(text);
  std::erase_if(out, [](char c) { return c == kMatchStart || c == kMatchEnd; });
  return out;
}

// Runs a prepared insert once more with new values.
Result<void> run_again(Stmt& stmt, Params params) {
  QARN_CHECK(stmt.reset());
  QARN_CHECK(stmt.bind(params));
  QARN_CHECK(stmt.step());
  return {};
}

// The rows of turns kept aside from an import are kept in step by triggers
// (migration 20).
constexpr std::int64_t kSearchRowidBase = kTurnSearchRowidBase;

// Removes every row of the meeting's turns from the search index, under
// whatever key each sits (an older build let SQLite place a row whose key
// was taken, which put it among the kept-aside turns' keys); the rows of
// kept-aside turns name no turn and stay.
Result<void> remove_search_rows_by_scan(Conn& conn, std::string_view meeting_id) {
  QARN_CHECK(forget_search_keys(conn, meeting_id));
  QARN_CHECK(
      conn.execute("DELETE FROM transcript_fts WHERE meeting_id = ?1 AND turn_id IS NOT NULL", {meeting_id}));
  return {};
}

// Removes the rows of the meeting's turns from the search index. Rows keyed
// by their turns go one lookup each; when fewer go than the meeting has
// turns, some rows were keyed otherwise (their key was taken) and the
// meeting's rows are found by a scan instead.
Result<void> remove_search_rows(Conn& conn, std::string_view meeting_id) {
  QARN_CHECK(forget_search_keys(conn, meeting_id));
  const auto keys = QARN_TRY(conn.query_all("SELECT rowid FROM turns WHERE meeting_id = ?1", {meeting_id},
                                            [](const Row& row) { return row.int64(0); }));
  auto remove_one = QARN_TRY(conn.prepare("DELETE FROM transcript_fts WHERE rowid = ?1 AND meeting_id = ?2"));
  std::size_t removed = 0;
  for (std::int64_t key : keys) {
    QARN_CHECK(run_again(remove_one, {key + kSearchRowidBase, meeting_id}));
    if (conn.changes() != 0) ++removed;
  }
  if (removed == keys.size()) return {};
  return remove_search_rows_by_scan(conn, meeting_id);
}

// Adds the turn's row to the search index under its key, which goes to
// `keyed_rows`. A row whose key is taken goes below every turn's key: a key
// SQLite chose would follow the highest row, which may be a kept-aside
// turn's, and the next kept-aside turn's row would then replace it.
Result<void> add_search_row(Conn& conn, Stmt& keyed, std::int64_t turn_rowid, std::string_view meeting_id,
                            std::string_view turn_id, std::string_view turn_text,
                            std::vector<std::int64_t>& keyed_rows) {
  const std::string text = without_markers(turn_text);
  auto added = run_again(keyed, {turn_rowid + kSearchRowidBase, meeting_id, turn_id, text});
  if (added) {
    keyed_rows.push_back(turn_rowid + kSearchRowidBase);
    return {};
  }
  if (added.error().sqlite_code() != SQLITE_CONSTRAINT) return added;
  const auto below = QARN_TRY(conn.query_int64(
      "SELECT coalesce((SELECT rowid FROM transcript_fts WHERE rowid < ?1 ORDER BY rowid DESC LIMIT 1), 0) + 1",
      {kSearchRowidBase}));
  QARN_CHECK(conn.execute("INSERT INTO transcript_fts (rowid, meeting_id, turn_id, text) VALUES (?1, ?2, ?3, ?4)",
                          {below, meeting_id, turn_id, text}));
  return {};
}

Result<Stmt> prepare_search_row(Conn& conn) {
  return conn.prepare("INSERT INTO transcript_fts (rowid, meeting_id, turn_id, text) VALUES (?1, ?2, ?3, ?4)");
}

}  // namespace

std::string fts_query(std::string_view query) {
  auto& analyzer = thread_analyzer();
  // The full-text query's parser takes a NUL for the end of the query, so a
  // word holding one would be a quote never closed: it parts words here, as
  // the analyzer reads it in indexed text.
  std::string spaced;
  if (query.find('\0') != std::string_view::npos) {
    spaced.assign(query);
    std::ranges::replace(spaced, '\0', ' ');
    query = spaced;
  }
  std::string expr;
  for (auto piece : split_space(query)) {
    bool holds_word = false;
    analyzer.each_word(piece, Analysis::Query, [&](const AnalyzedWord&) { holds_word = true; });
    if (!holds_word) continue;
    if (!expr.empty()) expr += ' ';
    expr += '"';
    for (char c : piece) {
      if (c == '"') expr += '"';
      expr += c;
    }
    expr += '"';
  }
  return expr;
}

Result<std::vector<Turn>> TranscriptRepo::turns(std::string_view meeting_id) const {
  return db_.with_conn([&](Conn& conn) { return turns_in(conn, meeting_id); });
}

Result<std::vector<Turn>> TranscriptRepo::turn_times(std::string_view meeting_id) const {
  return db_.with_conn([&](Conn& conn) -> Result<std::vector<Turn>> {
    return conn.query_all(
        "SELECT track_kind, speaker_key, start_ms, end_ms FROM turns WHERE meeting_id = ?1 ORDER BY start_ms, id",
        {meeting_id}, [](const Row& row) -> Result<Turn> {
          auto track_kind = QARN_TRY(track_kind_column(row, 0));
          return Turn{.track_kind = std::move(track_kind),
                      .speaker_key = row.opt_text(1),
                      .start_ms = row.int64(2),
                      .end_ms = row.int64(3)};
        });
  });
}

Result<std::vector<WordRow>> TranscriptRepo::words(std::string_view meeting_id) const {
  return db_.with_conn([&](Conn& conn) { return words_in(conn, meeting_id); });
}

Result<std::vector<Turn>> TranscriptRepo::turns_in(Conn& conn, std::string_view meeting_id) {
  return conn.query_all(
      "SELECT id, track_kind, speaker_key, start_ms, end_ms, text FROM turns WHERE meeting_id = ?1 "
      "ORDER BY start_ms, id",
      {meeting_id}, turn_from_row);
}

Result<std::vector<WordRow>> TranscriptRepo::words_in(Conn& conn, std::string_view meeting_id) {
  return conn.query_all(
      "SELECT track_kind, idx, start_ms, end_ms, text, conf, speaker_key FROM words WHERE meeting_id = ?1 "
      "ORDER BY track_kind, idx",
      {meeting_id}, word_from_row);
}

Result<std::vector<SearchHit>> TranscriptRepo::search(std::string_view query, std::uint32_t limit) const {
  auto expr = fts_query(query);
  if (expr.empty()) return std::vector<SearchHit>{};
  // Column 2 is the text; at most 12 tokens around the best hit, "..." where
  // the turn is cut, each hit as long as the query's words. Ranked as bm25()
  // ranks, with the work of one turn bounded (see db/hit_rank.cpp).
  const auto sql = fmt::format(
      "SELECT meeting_id, turn_id, hit_window({0}, 2, 12, ?1) FROM {0} WHERE {0} MATCH ?1 ORDER BY hit_rank({0}) "
      "LIMIT ?2",
      kSearchIndex);
  return db_.with_conn([&](Conn& conn) {
    return conn.query_all(sql, {expr, limit},
                          [](const Row& row) { return SearchHit{row.text(0), row.text(1), row.text(2)}; });
  });
}

Result<void> TranscriptRepo::replace(std::string_view meeting_id, const std::vector<WordRow>& words,
                                     const std::vector<Turn>& turns) const {
  return db_.with_tx([&](Conn& conn) { return replace_in(conn, meeting_id, words, turns); });
}

Result<void> TranscriptRepo::replace_in(Conn& conn, std::string_view meeting_id, const std::vector<WordRow>& words,
                                        const std::vector<Turn>& turns) {
  // The search rows go first: they are found through the turns.
  QARN_CHECK(remove_search_rows(conn, meeting_id));
  for (const char* sql : {"DELETE FROM words WHERE meeting_id = ?1", "DELETE FROM turns WHERE meeting_id = ?1"})
    QARN_CHECK(conn.execute(sql, {meeting_id}));

  // Prepared once: a transcript runs to thousands of words.
  auto insert_word = QARN_TRY(conn.prepare(
      "INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, conf, speaker_key) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
  for (const auto& w : words)
    QARN_CHECK(run_again(insert_word, {meeting_id, to_text(w.track_kind), w.idx, w.start_ms, w.end_ms, w.text,
                                       w.conf, w.speaker_key}));

  auto insert_turn = QARN_TRY(conn.prepare(
      "INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  auto insert_search_row = QARN_TRY(prepare_search_row(conn));
  std::vector<std::int64_t> keyed_rows;
  for (const auto& t : turns) {
    QARN_CHECK(run_again(insert_turn,
                         {t.id, meeting_id, to_text(t.track_kind), t.speaker_key, t.start_ms, t.end_ms, t.text}));
    QARN_CHECK(
        add_search_row(conn, insert_search_row, conn.last_insert_rowid(), meeting_id, t.id, t.text, keyed_rows));
  }
  return record_search_keys(conn, meeting_id, std::move(keyed_rows));
}

Result<void> TranscriptRepo::remove_search_rows_in(Conn& conn, std::string_view meeting_id) {
  return remove_search_rows(conn, meeting_id);
}

Result<void> TranscriptRepo::reindex_in(Conn& conn, std::string_view meeting_id) {
  // The turns the rows were made from may be gone already.
  QARN_CHECK(remove_search_rows_by_scan(conn, meeting_id));
  auto insert_search_row = QARN_TRY(prepare_search_row(conn));
  auto stored = QARN_TRY(conn.prepare("SELECT rowid, id, text FROM turns WHERE meeting_id = ?1"));
  QARN_CHECK(stored.bind({meeting_id}));
  std::vector<std::int64_t> keyed_rows;
  while (QARN_TRY(stored.step())) {
    const Row row = stored.row();
    QARN_CHECK(
        add_search_row(conn, insert_search_row, row.int64(0), meeting_id, row.text(1), row.text(2), keyed_rows));
  }
  return record_search_keys(conn, meeting_id, std::move(keyed_rows));
}

Result<std::optional<std::int64_t>> TranscriptRepo::turn_start_ms(std::string_view turn_id) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_opt("SELECT start_ms FROM turns WHERE id = ?1", {turn_id},
                          [](const Row& row) { return row.int64(0); });
  });
}

}  // namespace qarn_core::repo
