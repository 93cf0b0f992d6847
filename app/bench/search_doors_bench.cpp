// The searches a person and an agent make, through the paths they run: the
// page's `search` command (its first answer, which the search page asks for
// as it is, and a "Show more meetings" page of the next 50 meetings the
// first answer lists) and MCP's `search_meetings` with its default limit.
// scripts/bench runs them on its library of 10,000 meetings (the path
// QARN_BENCH_LIBRARY names, made there by the core benchmarks) beside the
// sqlite3 shell running the index's own ranked query for the same words on
// the same file. Without a path, a library of 100 meetings made here stands
// in. SearchMcpInAHugeMeeting adds, to a copy of the library beside it
// (".huge-meeting" after its name), one meeting of 300,000 turns that each
// say the word, and asks MCP for one hit.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_library.hpp"
#include "corvane/commands/meetings.hpp"
#include "qarn_mcp/store/store.hpp"
#include "temp_dir.hpp"

namespace {

using namespace qarn_core;

constexpr int kLibraryMeetings = 10'000;
constexpr int kStandInMeetings = 100;
// A word in about one turn in six, one said in nearly every meeting, and two
// words together.
constexpr const char* kQueries[] = {"word5", "word0", "word5 word50"};
constexpr int kHugeMeetingTurns = 300'000;
// What MCP's search_meetings asks for without a limit.
constexpr std::uint32_t kMcpLimit = 20;
constexpr std::size_t kMeetingsPage = 50;

const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

struct Opened {
  qarn_test::TempDir scratch{"corvane-search-bench"};
  std::shared_ptr<Db> db;
};

Result<std::unique_ptr<Opened>> open_library(std::string_view suffix) {
  auto opened = std::make_unique<Opened>();
  const char* given = setting("QARN_BENCH_LIBRARY");
  const std::filesystem::path path =
      given ? std::filesystem::path(std::string(given) + std::string(suffix)) : opened->scratch / "corvane.db";
  auto library = QARN_TRY(bench::open_library(path, given ? kLibraryMeetings : kStandInMeetings));
  opened->db = std::make_shared<Db>(std::move(library.db));
  return opened;
}

std::string query_of(const benchmark::State& state) { return kQueries[state.range(0)]; }

// The page's command, as the search page first asks it.
void SearchPageFirstAnswer(benchmark::State& state) {
  auto library = open_library("");
  if (!library) return state.SkipWithError(library.error().message().c_str());
  const std::string query = query_of(state);
  std::size_t meetings = 0;
  for (auto _ : state) {
    auto found = corvane::commands::meetings::find(*(*library)->db, query);
    if (!found) return state.SkipWithError(found.error().c_str());
    meetings = found->size();
    benchmark::DoNotOptimize(found->data());
  }
  state.SetLabel(query);
  state.counters["meetings"] = static_cast<double>(meetings);
}
BENCHMARK(SearchPageFirstAnswer)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// "Show more meetings": the next 50 meetings of the first answer's list.
void SearchPageMoreMeetings(benchmark::State& state) {
  auto library = open_library("");
  if (!library) return state.SkipWithError(library.error().message().c_str());
  const std::string query = query_of(state);
  auto first = corvane::commands::meetings::find(*(*library)->db, query);
  if (!first) return state.SkipWithError(first.error().c_str());
  std::vector<std::string> next;
  for (std::size_t i = kMeetingsPage; i < first->size() && next.size() < kMeetingsPage; ++i)
    next.push_back((*first)[i].meeting_id);
  if (next.empty()) return state.SkipWithError("the words are not in more than one page of meetings");
  const corvane::commands::meetings::SearchSpan span{.meetings = next};
  for (auto _ : state) {
    auto found = corvane::commands::meetings::find(*(*library)->db, query, span);
    if (!found) return state.SkipWithError(found.error().c_str());
    benchmark::DoNotOptimize(found->data());
  }
  state.SetLabel(query);
}
BENCHMARK(SearchPageMoreMeetings)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void search_mcp(benchmark::State& state, const std::shared_ptr<Db>& db, const std::string& query,
                std::uint32_t limit) {
  const qarn_mcp::store::CoreStore store(db, std::filesystem::temp_directory_path());
  std::size_t hits = 0;
  for (auto _ : state) {
    auto found = store.search_meetings(query, {.limit = limit}, {});
    if (!found) return state.SkipWithError(found.error().message().c_str());
    hits = found->size();
    benchmark::DoNotOptimize(found->data());
  }
  state.SetLabel(query);
  state.counters["hits"] = static_cast<double>(hits);
}

// MCP's search_meetings as an agent calls it, transcripts only.
void SearchMcp(benchmark::State& state) {
  auto library = open_library("");
  if (!library) return state.SkipWithError(library.error().message().c_str());
  search_mcp(state, (*library)->db, query_of(state), kMcpLimit);
}
BENCHMARK(SearchMcp)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

Result<void> add_huge_meeting(Db& db) {
  return db.with_tx([](Conn& conn) -> Result<void> {
    const std::string id = QARN_TRY(bench::add_meeting(conn));
    std::vector<repo::Turn> turns;
    turns.reserve(kHugeMeetingTurns);
    for (int t = 0; t < kHugeMeetingTurns; ++t)
      turns.push_back({.id = new_id(), .track_kind = repo::TrackKind::Mic, .speaker_key = "you",
                       .start_ms = t * 1000LL, .end_ms = t * 1000LL + 900,
                       .text = "so the word is " + std::string(kQueries[0]) + " again"});
    return repo::TranscriptRepo::replace_in(conn, id, {}, turns);
  });
}

// The library plus one meeting of 300,000 turns that all say the word:
// one hit over MCP.
void SearchMcpInAHugeMeeting(benchmark::State& state) {
  auto library = open_library(".huge-meeting");
  if (!library) return state.SkipWithError(library.error().message().c_str());
  auto most_turns = (*library)->db->with_conn([](Conn& conn) {
    return conn.query_int64("SELECT max(turns) FROM (SELECT count(*) AS turns FROM turns GROUP BY meeting_id)");
  });
  if (!most_turns) return state.SkipWithError(most_turns.error().message().c_str());
  if (*most_turns < kHugeMeetingTurns) {
    if (auto added = add_huge_meeting(*(*library)->db); !added)
      return state.SkipWithError(added.error().message().c_str());
  }
  search_mcp(state, (*library)->db, kQueries[0], 1);
}
BENCHMARK(SearchMcpInAHugeMeeting)->Unit(benchmark::kMillisecond);

}  // namespace
