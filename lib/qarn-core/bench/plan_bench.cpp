// Planning a large folder import: half notes, half transcripts spread over
// a year. A third of the notes link their transcript by file name, a third
// by title, and a third carry only a similar title on the same day, so every
// pass of the pairing has work. The plan of 20,000 items should take well
// under 5 s. (The size 1 makes one pair, for the quick run of the tests.)
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <random>

#include "qarn_core/importer/plan.hpp"

namespace qarn_core::bench {
namespace {

using namespace qarn_core::importer;

constexpr std::int64_t kJan1Ms = 1'704'067'200'000;  // 2024-01-01T00:00:00Z
constexpr std::int64_t kDayMs = 86'400'000;

std::vector<scan::Item> folder_of(std::int64_t count) {
  const char* words[] = {"budget", "roadmap", "hiring", "design", "review", "sync",    "launch",  "retro",
                         "sales",  "support", "infra",  "mobile", "pricing", "legal", "travel", "offsite"};
  std::mt19937 random(7);
  std::vector<scan::Item> items;
  const std::int64_t pairs = std::max<std::int64_t>(1, count / 2);
  for (std::int64_t i = 0; i < pairs; ++i) {
    const std::string title =
        fmt::format("{} {} {}", words[random() % 16], words[random() % 16], words[random() % 16]);
    const std::int64_t start = kJan1Ms + (i * 365 / pairs) * kDayMs + 10 * 3'600'000;

    qarn_import::Transcript transcript;
    transcript.format = qarn_import::Format::Srt;
    transcript.title = title + " call";
    transcript.when = qarn_import::Utc{start + 60'000};
    transcript.turns = {{"Ana", 0, 60'000, "Hello"}};
    scan::Item t;
    t.id = fmt::format("t{:015}", i);
    t.path = fmt::format("/import/transcripts/call {}.srt", i);
    t.parsed = std::move(transcript);
    items.push_back(std::move(t));

    qarn_import::Note note;
    note.title = title;
    note.when = qarn_import::Utc{start};
    if (i % 3 == 0) note.links.transcript = fmt::format("call {}", i);
    if (i % 3 == 1) note.links.transcript = title + " call";
    scan::Item n;
    n.id = fmt::format("n{:015}", i);
    n.path = fmt::format("/import/notes/note {}.md", i);
    n.parsed = std::move(note);
    items.push_back(std::move(n));
  }
  return items;
}

void PlanImport(benchmark::State& state) {
  const auto items = folder_of(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(pair::plan(items));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PlanImport)->Arg(1)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qarn_core::bench
