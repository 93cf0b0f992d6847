// Searching the transcripts of a whole library, as the meeting search does.
// scripts/bench runs it on a library of 10,000 meetings (a million words) at
// the path QARN_BENCH_LIBRARY names, made by the first run there and reused
// after, and runs the same full-text query through the sqlite3 shell on the
// same file; QARN_BENCH_QUERY gives the words searched for. Without a path, a
// library of 100 meetings made here stands in. SearchRareWords and
// SearchRareWordsWithAHugeTurn are read side by side (the second makes its
// library beside the first, with ".huge-turn" after its name), as are
// SearchTranscripts, SearchJapaneseTranscripts and SearchKoreanTranscripts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_library.hpp"
#include "temp_dir.hpp"

namespace {

using namespace qarn_core;

constexpr int kLibraryMeetings = 10'000;
constexpr int kStandInMeetings = 100;
// What the meeting search asks for.
constexpr std::uint32_t kHits = 50;
// A word in about one turn in six and one in about one in sixty.
constexpr const char* kQuery = "word5 word50";

const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// The meeting search's query, once a round.
void search_each_round(benchmark::State& state, const Db& db, const std::string& query) {
  repo::TranscriptRepo repo(db);
  for (auto _ : state) {
    auto hits = repo.search(query, kHits);
    if (!hits) return state.SkipWithError(hits.error().message().c_str());
    benchmark::DoNotOptimize(hits->data());
  }
}

std::filesystem::path library_path(const qarn_test::TempDir& scratch, std::string_view suffix) {
  const char* given = setting("QARN_BENCH_LIBRARY");
  if (!given) return scratch / ("corvane.db" + std::string(suffix));
  return std::string(given) + std::string(suffix);
}

int library_meetings() { return setting("QARN_BENCH_LIBRARY") ? kLibraryMeetings : kStandInMeetings; }

Result<bench::Library> library_for(const qarn_test::TempDir& scratch, std::string_view suffix,
                                   bench::Speech speech = bench::Speech::English) {
  return bench::open_library(library_path(scratch, suffix), library_meetings(), speech);
}

void SearchTranscripts(benchmark::State& state) {
  const qarn_test::TempDir scratch("qarn-bench");
  auto library = library_for(scratch, "");
  if (!library) return state.SkipWithError(library.error().message().c_str());
  search_each_round(state, library->db, setting("QARN_BENCH_QUERY") ? setting("QARN_BENCH_QUERY") : kQuery);
}
BENCHMARK(SearchTranscripts)->Unit(benchmark::kMillisecond);

// The same search on a library of speech in another language, made beside
// the first with `suffix` after its name: the words of the same ranks as
// kQuery's, as that language's sentences hold them.
void search_speech(benchmark::State& state, std::string_view suffix, bench::Speech speech,
                   std::string (*word)(int), const char* not_found) {
  const qarn_test::TempDir scratch("qarn-bench");
  auto library = library_for(scratch, suffix, speech);
  if (!library) return state.SkipWithError(library.error().message().c_str());
  // A search that finds nothing is no measure of one that does.
  auto found = repo::TranscriptRepo(library->db).search(word(5), kHits);
  if (!found || found->empty()) return state.SkipWithError(not_found);
  search_each_round(state, library->db, word(5) + " " + word(50));
}

// Japanese, without spaces around the words.
void SearchJapaneseTranscripts(benchmark::State& state) {
  search_speech(state, ".japanese", bench::Speech::Japanese, bench::japanese_word,
                "the Japanese word is not found in its sentences");
}
BENCHMARK(SearchJapaneseTranscripts)->Unit(benchmark::kMillisecond);

// Korean: each word with a particle after it, as a noun is spoken.
void SearchKoreanTranscripts(benchmark::State& state) {
  search_speech(state, ".korean", bench::Speech::Korean, bench::korean_word,
                "the Korean word is not found before its particles");
}
BENCHMARK(SearchKoreanTranscripts)->Unit(benchmark::kMillisecond);

std::int64_t file_bytes(Conn& conn) {
  return conn.query_int64("PRAGMA page_count").value() * conn.query_int64("PRAGMA page_size").value();
}

// The pages the full-text indexes fill, in bytes.
std::int64_t index_bytes(Conn& conn) {
  return conn
      .query_int64("SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name LIKE 'transcript%fts%' "
                   "OR name LIKE 'meeting_text_fts%'")
      .value();
}

// The same of a file not opened as a library, which would upgrade it.
std::int64_t index_bytes_of(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  std::int64_t bytes = 0;
  if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    Conn conn(raw);
    bytes = index_bytes(conn);
  }
  sqlite3_close(raw);
  return bytes;
}

// A library as version 19 left it: the turns' index and the titles' split
// by unicode61, a second index of the turns in scripts written without
// spaces (as the Japanese library's turns all are), no index of the
// transcripts kept aside.
constexpr const char* kBackTo19 = R"sql(
DROP TRIGGER imported_turns_fts_ai;
DROP TRIGGER imported_turns_fts_au;
DROP TRIGGER imported_turns_fts_ad;
DROP TABLE transcript_fts;
CREATE VIRTUAL TABLE transcript_fts USING fts5(meeting_id UNINDEXED, turn_id UNINDEXED, text);
INSERT INTO transcript_fts (rowid, meeting_id, turn_id, text)
  SELECT rowid + 1099511627776, meeting_id, id, text FROM turns;
DROP TABLE meeting_text_fts;
CREATE VIRTUAL TABLE meeting_text_fts USING fts5(title, summary, tokenize = "unicode61 categories 'L* N*'");
INSERT INTO meeting_text_fts (rowid, title, summary)
  SELECT k.key, m.title, m.summary_md FROM meeting_text_keys k JOIN meetings m ON m.id = k.meeting_id;
CREATE VIRTUAL TABLE transcript_unspaced_fts
  USING fts5(meeting_id UNINDEXED, turn_id UNINDEXED, text, tokenize = 'unspaced_words');
INSERT INTO transcript_unspaced_fts (rowid, meeting_id, turn_id, text)
  SELECT rowid, meeting_id, turn_id, text FROM transcript_fts WHERE text GLOB '*[^ -~]*';
PRAGMA user_version = 19;
)sql";

// The start after the update: a library as version 19 left it (the library
// of argument 0 English, 1 Japanese, taken back) opened, which rebuilds the
// indexes. Reports the library's growth from it and the indexes' size before
// and after, in MB.
void OpenALibraryFromBeforeTheAnalyzer(benchmark::State& state) {
  const qarn_test::TempDir scratch("qarn-bench");
  const bool japanese = state.range(0) == 1;
  const std::filesystem::path made = library_path(scratch, japanese ? ".japanese" : "");
  const std::filesystem::path before = made.string() + ".version-19";
  if (!std::filesystem::exists(before)) {
    {
      auto library = bench::open_library(made, library_meetings(),
                                         japanese ? bench::Speech::Japanese : bench::Speech::English);
      if (!library) return state.SkipWithError(library.error().message().c_str());
    }
    std::error_code ec;
    std::filesystem::copy_file(made, before, std::filesystem::copy_options::overwrite_existing, ec);
    auto old = Db::open(before);
    if (ec || !old) return state.SkipWithError("cannot copy the library");
    auto taken_back = old->with_conn([](Conn& conn) { return conn.exec_script(kBackTo19); });
    if (taken_back) taken_back = old->with_conn([](Conn& conn) { return conn.exec_script("VACUUM"); });
    if (!taken_back) return state.SkipWithError(taken_back.error().message().c_str());
  }
  const std::filesystem::path opened = scratch / "opened.db";
  std::int64_t grown = 0, indexes_before = 0, indexes_after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(opened.string() + "-wal");
    std::filesystem::copy_file(before, opened, std::filesystem::copy_options::overwrite_existing);
    const auto size_before = std::filesystem::file_size(opened);
    indexes_before = index_bytes_of(opened);
    state.ResumeTiming();
    auto db = Db::open(opened);
    if (!db) return state.SkipWithError(db.error().message().c_str());
    state.PauseTiming();
    grown = db->with_conn([](Conn& conn) { return file_bytes(conn); }) - static_cast<std::int64_t>(size_before);
    indexes_after = db->with_conn([](Conn& conn) { return index_bytes(conn); });
    state.ResumeTiming();
  }
  state.counters["growth_MB"] = static_cast<double>(grown) / 1e6;
  state.counters["indexes_before_MB"] = static_cast<double>(indexes_before) / 1e6;
  state.counters["indexes_after_MB"] = static_cast<double>(indexes_after) / 1e6;
}
BENCHMARK(OpenALibraryFromBeforeTheAnalyzer)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Two words that few turns hold together, so that a turn holding them is
// among the hits, and the same search again on the same library plus one
// meeting whose single turn runs to 1 MB: the library's own speech with the
// two words after every ten (a transcript another program joined into one
// turn, or one written to hurt). Side by side, the two figures say what the
// long turn costs.
constexpr const char* kRareQuery = "word100 word200";
constexpr std::size_t kHugeTurnBytes = 1'000'000;

Result<void> add_huge_turn(Db& db) {
  return db.with_tx([](Conn& conn) -> Result<void> {
    const std::string id = QARN_TRY(bench::add_meeting(conn));
    std::string text;
    for (int t = 0; text.size() < kHugeTurnBytes; ++t)
      text += bench::spoken(kLibraryMeetings + 1, t) + kRareQuery + " ";
    const repo::Turn turn{.id = new_id(), .track_kind = repo::TrackKind::Mic, .speaker_key = "you",
                          .start_ms = 0, .end_ms = 3'600'000, .text = std::move(text)};
    return repo::TranscriptRepo::replace_in(conn, id, {}, {turn});
  });
}

void SearchRareWords(benchmark::State& state) {
  const qarn_test::TempDir scratch("qarn-bench");
  auto library = library_for(scratch, "");
  if (!library) return state.SkipWithError(library.error().message().c_str());
  search_each_round(state, library->db, kRareQuery);
}
BENCHMARK(SearchRareWords)->Unit(benchmark::kMillisecond);

void SearchRareWordsWithAHugeTurn(benchmark::State& state) {
  const qarn_test::TempDir scratch("qarn-bench");
  auto library = library_for(scratch, ".huge-turn");
  if (!library) return state.SkipWithError(library.error().message().c_str());
  if (!library->last.empty()) {
    if (auto added = add_huge_turn(library->db); !added) return state.SkipWithError(added.error().message().c_str());
  }
  search_each_round(state, library->db, kRareQuery);
}
BENCHMARK(SearchRareWordsWithAHugeTurn)->Unit(benchmark::kMillisecond);

}  // namespace
