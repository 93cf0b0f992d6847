// A library-wide Ask question: every summary of the library is read and
// scored, the transcripts searched, and the named people and open
// follow-ups gathered. The goal is under 500 ms for 10,000 meetings with
// summaries of 2 KB; the smoke run uses 100.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <random>
#include <string>
#include <vector>

#include "qarn_agent/brain/ask/retrieve.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "temp_dir.hpp"

namespace {

using namespace qarn_core;

constexpr std::size_t kSummaryBytes = 2048;
constexpr int kVocabulary = 5000;
constexpr int kTurns = 10;
constexpr int kPeople = 50;
constexpr int kFollowUps = 200;
constexpr const char* kQuestion = "What did Person 7 decide about the budget deadline?";

// Words drawn from a fixed vocabulary; every tenth meeting speaks of the
// budget and every fiftieth of a deadline, so the question finds some.
std::string spoken(std::mt19937_64& draw, int meeting, std::size_t bytes) {
  std::string text;
  if (meeting % 10 == 0) text += "budget ";
  if (meeting % 50 == 0) text += "deadline ";
  while (text.size() < bytes) text += fmt::format("word{} ", draw() % kVocabulary);
  return text;
}

Result<void> fill(Conn& conn, int meetings) {
  std::mt19937_64 draw(7);
  std::vector<std::string> ids;
  for (int m = 0; m < meetings; ++m) {
    ids.push_back(new_id());
    QARN_CHECK(conn.execute(
        "INSERT INTO meetings (id, title, started_at, source, origin_device, status, summary_md, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, 'import', 'bench', 'ready', ?4, 1, 1)",
        {ids.back(), fmt::format("Meeting {}", m), 1'700'000'000'000LL + m * 3'600'000LL,
         spoken(draw, m, kSummaryBytes)}));
    std::vector<repo::Turn> turns;
    for (int t = 0; t < kTurns; ++t) {
      turns.push_back({.id = new_id(), .speaker_key = "mic:0", .start_ms = t * 10'000, .end_ms = t * 10'000 + 9'000,
                       .text = spoken(draw, m, 60)});
    }
    QARN_CHECK(repo::TranscriptRepo::replace_in(conn, ids.back(), {}, turns));
  }
  std::vector<std::string> people;
  for (int p = 0; p < kPeople; ++p) {
    people.push_back(new_id());
    QARN_CHECK(conn.execute(
        "INSERT INTO people (id, name, role, color_idx, created_at, updated_at) VALUES (?1, ?2, 'Engineer', 1, 1, 1)",
        {people.back(), fmt::format("Person {}", p)}));
    for (int f = 0; f < 30; ++f) {
      QARN_CHECK(conn.execute(
          "INSERT INTO person_facts (id, person_id, text, meeting_id, state, created_at) VALUES (?1, ?2, ?3, ?4, "
          "'high', ?5)",
          {new_id(), people.back(), spoken(draw, f, 80), ids[static_cast<std::size_t>(f * 7 % meetings)], f}));
    }
  }
  for (int f = 0; f < kFollowUps; ++f) {
    QARN_CHECK(conn.execute(
        "INSERT INTO follow_ups (id, meeting_id, text, owner_person_id, source_ms, state, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 'open', ?6, ?6)",
        {new_id(), ids[static_cast<std::size_t>(f % meetings)], spoken(draw, f, 100),
         people[static_cast<std::size_t>(f % kPeople)], f * 1000, f}));
  }
  return {};
}

void RetrieveLibraryWide(benchmark::State& state) {
  const qarn_test::TempDir scratch("qarn-ask-bench");
  auto db = Db::open(scratch / "corvane.db");
  if (!db) return state.SkipWithError(db.error().message().c_str());
  if (auto filled = db->with_tx([&](Conn& conn) { return fill(conn, static_cast<int>(state.range(0))); }); !filled) {
    return state.SkipWithError(filled.error().message().c_str());
  }
  const qarn_agent::brain::ask::AskQuery query{kQuestion, std::nullopt};
  for (auto _ : state) {
    auto sources = qarn_agent::brain::ask::retrieve(*db, query, {32'768, 4'096});
    if (!sources) return state.SkipWithError(sources.error().message().c_str());
    benchmark::DoNotOptimize(sources->data());
  }
}
BENCHMARK(RetrieveLibraryWide)->Arg(100)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
