// Indexing one long turn, as an import or an agent may send one: the index's
// analyzer should take time in proportion to the text's length whatever it
// holds. Read the rows side by side: ordinary words (0), one word carrying
// combining marks of two classes in turn (1), one Arabic word carrying its
// vowel marks in turn (2), each of about 320 KB. Each round replaces the
// turn, so its old row is analyzed again to be taken out of the index.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_library.hpp"
#include "temp_dir.hpp"

namespace {

using namespace qarn_core;

constexpr std::size_t kTurnBytes = 320 * 1024;

// Two pieces written in turn after `head` up to the size; marks of
// different classes in turn are what canonical ordering has to move.
std::string repeated(std::string_view head, std::string_view a, std::string_view b) {
  std::string text(head);
  while (text.size() + a.size() + b.size() <= kTurnBytes) text.append(a).append(b);
  return text;
}

std::string long_turn(std::int64_t kind) {
  switch (kind) {
    // Acute above (230) and grave below (220).
    case 1: return repeated("a", "\u0301", "\u0316");
    // Shadda (33) and fatha (30), both folded away.
    case 2: return repeated("\u0645", "\u0651", "\u064E");
    default: return repeated("", "the budget review ", "moves to friday ");
  }
}

void IndexALongTurn(benchmark::State& state) {
  const qarn_test::TempDir folder("qarn-bench");
  auto library = bench::open_library(folder / "corvane.db", 1);
  if (!library) return state.SkipWithError(library.error().message().c_str());
  repo::TranscriptRepo repo(library->db);
  const std::string text = long_turn(state.range(0));
  std::int64_t round = 0;
  for (auto _ : state) {
    // A new id each round, so the row is written anew and not kept.
    const repo::Turn turn{.id = "t" + std::to_string(++round), .start_ms = 0, .end_ms = 1000, .text = text};
    auto done = repo.replace(library->last, {}, {turn});
    if (!done) return state.SkipWithError(done.error().message().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(IndexALongTurn)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
