// The two calls an agent makes most, list_meetings and search_meetings, over
// libraries of 100, 1,000 and 10,000 meetings made by the core benchmarks'
// generator (bench_library.hpp: 100 spoken words per meeting, with the long
// tail of real speech). Each meeting is then given what the agent store
// reads beside the transcript: a start an hour after the one before, a title
// and a 2 KB Markdown summary in the generator's words, a collection for two
// meetings in three (Team, or Design below it) and an open follow-up for one
// in seven; two meetings, the same at every size, have an offsite in Zürich
// in their summary. The goal: at 10,000 meetings each call costs at most 1.5
// times what it costs at 100. The smoke run of the tests uses 100 only.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bench_library.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_mcp/store/store.hpp"
#include "temp_dir.hpp"

namespace {

using namespace qarn_mcp::store;
using qarn_core::Conn;
using qarn_core::Result;

constexpr std::int64_t kFirstStart = 1'700'000'000'000;
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::size_t kSummaryBytes = 2048;
// The tools' default limits.
constexpr std::uint32_t kListLimit = 50;
constexpr std::uint32_t kSearchLimit = 20;
// The meetings whose summary names a place with an accent.
constexpr int kInZurich[] = {3, 57};

// Spoken lines past the transcript's ten, so the summary says other words.
std::string summary_of(int meeting) {
  std::string text = "## Notes\n\n";
  for (int line = 10; text.size() < kSummaryBytes; ++line)
    text += fmt::format("- **Point {}**: {}\n", line, qarn_core::bench::spoken(meeting, line));
  if (std::ranges::find(kInZurich, meeting) != std::end(kInZurich)) text += "- The offsite is in Zürich.\n";
  return text;
}

std::string title_of(int meeting) {
  const std::string words = qarn_core::bench::spoken(meeting, 99);
  return fmt::format("Review of {}", words.substr(0, words.find(' ', words.find(' ') + 1)));
}

Result<void> dress(Conn& conn) {
  const std::string team = qarn_core::new_id();
  const std::string design = qarn_core::new_id();
  QARN_CHECK(conn.execute(
      "INSERT INTO collections (id, name, color_idx, parent_id, created_at) VALUES (?1, 'Team', 0, NULL, 1), "
      "(?2, 'Design', 1, ?1, 2)",
      {team, design}));
  std::vector<std::string> ids;
  QARN_CHECK(conn.each("SELECT id FROM meetings ORDER BY rowid", {},
                       [&](const qarn_core::Row& row) { ids.push_back(row.text(0)); }));
  for (int m = 0; m < static_cast<int>(ids.size()); ++m) {
    const auto& id = ids[static_cast<std::size_t>(m)];
    std::optional<std::string> collection;
    if (m % 3 != 2) collection = m % 3 == 0 ? team : design;
    QARN_CHECK(conn.execute(
        "UPDATE meetings SET title = ?2, summary_md = ?3, started_at = ?4, collection_id = ?5 WHERE id = ?1",
        {id, title_of(m), summary_of(m), kFirstStart + m * kHourMs, collection}));
    if (m % 7 == 0)
      QARN_CHECK(conn.execute(
          "INSERT INTO follow_ups (id, meeting_id, text, source_ms, state, created_at, updated_at) "
          "VALUES (?1, ?2, 'Send the notes', 0, 'open', 1, 1)",
          {qarn_core::new_id(), id}));
  }
  return {};
}

struct Library {
  qarn_test::TempDir folder{"qarn-mcp-calls"};
  std::shared_ptr<qarn_core::Db> db;
  std::unique_ptr<CoreStore> store;
};

// One library per size, made by the first benchmark that asks for it.
Result<const CoreStore*> store_of(int meetings) {
  static std::map<int, Library> made;
  auto [at, fresh] = made.try_emplace(meetings);
  Library& library = at->second;
  if (fresh) {
    auto opened = QARN_TRY(qarn_core::bench::open_library(library.folder / "corvane.db", meetings));
    library.db = std::make_shared<qarn_core::Db>(std::move(opened.db));
    QARN_CHECK(library.db->with_tx(dress));
    library.store = std::make_unique<CoreStore>(library.db, library.folder.path());
  }
  if (!library.store) return std::unexpected(qarn_core::Error::invalid("the library could not be made"));
  return library.store.get();
}

void ListMeetings(benchmark::State& state, MeetingFilter filter) {
  auto store = store_of(static_cast<int>(state.range(0)));
  if (!store) return state.SkipWithError(store.error().message().c_str());
  filter.limit = kListLimit;
  for (auto _ : state) {
    auto items = (*store)->list_meetings(filter);
    if (!items) return state.SkipWithError(items.error().message().c_str());
    benchmark::DoNotOptimize(items->data());
  }
}

void SearchMeetings(benchmark::State& state, std::string_view query) {
  auto store = store_of(static_cast<int>(state.range(0)));
  if (!store) return state.SkipWithError(store.error().message().c_str());
  const MeetingFilter filter{.limit = kSearchLimit};
  std::size_t hits = 0;
  for (auto _ : state) {
    auto found = (*store)->search_meetings(query, filter, {.transcript = true, .title = true, .summary = true});
    if (!found) return state.SkipWithError(found.error().message().c_str());
    hits = found->size();
    benchmark::DoNotOptimize(found->data());
  }
  state.counters["hits"] = static_cast<double>(hits);
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond); }

BENCHMARK_CAPTURE(ListMeetings, all, MeetingFilter{})->Apply(sizes);
BENCHMARK_CAPTURE(ListMeetings, in_team, MeetingFilter{.collection = "Team"})->Apply(sizes);
BENCHMARK_CAPTURE(ListMeetings, open_follow_ups, MeetingFilter{.has_open_follow_ups = true})->Apply(sizes);
// Words the generator never says, then its rarest word, then its commonest;
// then words with an accent, which no meeting holds and two summaries do.
BENCHMARK_CAPTURE(SearchMeetings, no_hits, "quarterly zebra")->Apply(sizes);
BENCHMARK_CAPTURE(SearchMeetings, few_hits, "word19999")->Apply(sizes);
BENCHMARK_CAPTURE(SearchMeetings, many_hits, "word1")->Apply(sizes);
BENCHMARK_CAPTURE(SearchMeetings, no_hits_accented, "zürichqq")->Apply(sizes);
BENCHMARK_CAPTURE(SearchMeetings, few_hits_accented, "Zürich")->Apply(sizes);

}  // namespace
