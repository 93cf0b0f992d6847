// The title and summary half of the meeting search when nothing matches:
// every meeting's title and summary is cleaned and split into words once.
// The goal is under 300 ms for 10,000 meetings with 2 KB summaries.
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

void TitleSummaryHitsMatchingNothing(benchmark::State& state) {
  const qarn_test::TempDir scratch("qarn-mcp-bench");
  auto db = qarn_core::Db::open(scratch / "corvane.db");
  if (!db) return state.SkipWithError(db.error().message().c_str());
  if (auto filled = fill(*db); !filled) return state.SkipWithError(filled.error().message().c_str());
  const std::string statement = meetings::title_summary_statement(true);
  const auto groups = meetings::word_terms("quarterly zebra");
  for (auto _ : state) {
    auto hits = meetings::title_summary_hits(*db, statement, std::nullopt, true, groups, 50);
    if (!hits) return state.SkipWithError(hits.error().message().c_str());
    if (!hits->empty()) return state.SkipWithError("the query was meant to match nothing");
    benchmark::DoNotOptimize(hits->data());
  }
}
BENCHMARK(TitleSummaryHitsMatchingNothing)->Unit(benchmark::kMillisecond);

}  // namespace
