// Replacing one meeting's transcript as the library grows: the cost should
// not grow with the number of meetings (compare the two sizes).
#include <benchmark/benchmark.h>

#include "bench_library.hpp"
#include "temp_dir.hpp"

namespace {

using namespace qarn_core;

// The last meeting of a new library is the one replaced, in turn by two
// transcripts of words and turns made beforehand, as the pipeline replaces a
// meeting's whole transcript.
void ReplaceATranscript(benchmark::State& state) {
  const qarn_test::TempDir folder("qarn-bench");
  auto library = bench::open_library(folder / "corvane.db", static_cast<int>(state.range(0)));
  if (!library) return state.SkipWithError(library.error().message().c_str());
  repo::TranscriptRepo repo(library->db);
  struct Transcript {
    std::vector<repo::WordRow> words;
    std::vector<repo::Turn> turns;
  };
  std::vector<Transcript> transcripts;
  for (int meeting : {1, 2}) {
    auto turns = bench::transcript(meeting);
    transcripts.push_back({bench::words_of(turns), std::move(turns)});
  }
  std::size_t round = 0;
  for (auto _ : state) {
    const auto& next = transcripts[++round % transcripts.size()];
    auto done = repo.replace(library->last, next.words, next.turns);
    if (!done) state.SkipWithError(done.error().message().c_str());
  }
}
BENCHMARK(ReplaceATranscript)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
