// The title and summary half of the meeting search when nothing matches, on
// 10,000 meetings with 2 KB summaries: through the words index, which reads
// none of them, and by reading every one, as a query with no word the index
// folds alike does: each title and summary is then cleaned and split into words
// once. The goal for the reading is under 300 ms.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/core.h>

#include "qarn_core/db/db.hpp"
#include "qarn_mcp/store/title_summary_search.hpp"
#include "temp_dir.hpp"

namespace {

using namespace qarn_mcp::store;

constexpr int kMeetings = 10'000;
constexpr std::size_t kSummaryBytes = 2048;

// About 2 KB of Markdown with bold marks, line breaks and accented words.
std::string summary_of(int meeting) {
  std::string text = fmt::format("## Notes of meeting {}\n\n", meeting);
  for (int line = 0; text.size() < kSummaryBytes; ++line)
    text += fmt::format("- **Item {}**: the team agreed on the rollout plan, révisé for Q{} and owner #{}.\n", line,
                        line % 4 + 1, meeting % 97);
  return text;
}

qarn_core::Result<void> fill(qarn_core::Db& db) {
  return db.with_tx([](qarn_core::Conn& conn) -> qarn_core::Result<void> {
    for (int i = 0; i < kMeetings; ++i)
      QARN_CHECK(conn.execute("INSERT INTO meetings (id, title, started_at, source, origin_device, status, summary_md) "
                              "VALUES (?1, ?2, ?3, 'mic', 'dev', 'ready', ?4)",
                              {fmt::format("M{:05}", i), fmt::format("Weekly sync {}", i),
                               std::int64_t{1'700'000'000'000} + i * 60'000, summary_of(i)}));
    return {};
  });
}

using HitsFunction = qarn_core::Result<std::vector<SearchItem>> (*)(const qarn_core::Db&, const meetings::Scope&,
                                                                      meetings::TextFields,
                                                                      const std::vector<meetings::TermGroup>&,
                                                                      std::uint32_t);

void TitleSummaryHitsMatchingNothing(benchmark::State& state, HitsFunction hits_of) {
  const qarn_test::TempDir scratch("qarn-mcp-bench");
  auto db = qarn_core::Db::open(scratch / "corvane.db");
  if (!db) return state.SkipWithError(db.error().message().c_str());
  if (auto filled = fill(*db); !filled) return state.SkipWithError(filled.error().message().c_str());
  const auto groups = meetings::word_terms("quarterly zebra");
  for (auto _ : state) {
    auto hits = hits_of(*db, std::nullopt, {}, groups, 50);
    if (!hits) return state.SkipWithError(hits.error().message().c_str());
    if (!hits->empty()) return state.SkipWithError("the query was meant to match nothing");
    benchmark::DoNotOptimize(hits->data());
  }
}
BENCHMARK_CAPTURE(TitleSummaryHitsMatchingNothing, indexed, meetings::title_summary_hits)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TitleSummaryHitsMatchingNothing, read_whole, meetings::title_summary_hits_unindexed)
    ->Unit(benchmark::kMillisecond);

}  // namespace
