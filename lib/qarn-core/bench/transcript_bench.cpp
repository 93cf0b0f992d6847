// Replacing one meeting's transcript as the library grows: the cost should
// not grow with the number of meetings (compare the three sizes).
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/transcript.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qarn_core;

constexpr int kWordsPerMeeting = 100;
constexpr int kWordsPerTurn = 10;

std::string spoken(int meeting, int turn) {
  std::string text;
  for (int w = 0; w < kWordsPerTurn; ++w) text += fmt::format("word{} ", (meeting * 7 + turn * 3 + w) % 5000);
  return text;
}

std::vector<repo::Turn> transcript(int meeting) {
  std::vector<repo::Turn> turns;
  for (int t = 0; t < kWordsPerMeeting / kWordsPerTurn; ++t)
    turns.push_back(repo::Turn{.id = new_id(), .track_kind = repo::TrackKind::Mic, .start_ms = t * 1000,
                               .end_ms = t * 1000 + 900, .text = spoken(meeting, t)});
  return turns;
}

std::string add_meeting(Conn& conn) {
  std::string id = new_id();
  (void)conn.execute(
      "INSERT INTO meetings (id, started_at, source, origin_device, status, created_at, updated_at) "
      "VALUES (?1, 1000, 'import', 'bench', 'ready', 1, 1)",
      {id});
  return id;
}

// A library of `meetings` meetings of 100 words each, in a folder removed at
// the end; the last meeting is the one replaced.
struct Library {
  explicit Library(int meetings) {
    char templ[] = "/tmp/qarn-bench-XXXXXX";
    folder = ::mkdtemp(templ);
    db = std::make_unique<Db>(Db::open(folder / "corvane.db").value());
    // One transaction: the fill is the set-up, not what is measured.
    (void)db->with_tx([&](Conn& conn) -> Result<void> {
      for (int m = 0; m < meetings; ++m) {
        last = add_meeting(conn);
        QARN_CHECK(repo::TranscriptRepo::replace_in(conn, last, {}, transcript(m)));
      }
      return {};
    });
  }
  ~Library() {
    db.reset();
    fs::remove_all(folder);
  }
  fs::path folder;
  std::unique_ptr<Db> db;
  std::string last;
};

void ReplaceATranscript(benchmark::State& state) {
  Library library(static_cast<int>(state.range(0)));
  repo::TranscriptRepo repo(*library.db);
  int round = 0;
  for (auto _ : state) {
    auto done = repo.replace(library.last, {}, transcript(++round));
    if (!done) state.SkipWithError(done.error().message().c_str());
  }
}
BENCHMARK(ReplaceATranscript)->Arg(1)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
