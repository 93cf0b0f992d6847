// The first push after sync is turned on stamps the whole library. Other
// writers (the recorder, the commands, `corvane mcp`) give up after waiting
// 5 s for the write lock, so what counts is the longest write transaction,
// measured here as the longest wait of a writer on a connection of its own
// that writes every few milliseconds while the library is stamped; the
// goal is under 1 s. Run by hand on 300 meetings with hour-long transcripts
// (about 9,000 words in 360 turns each); CTest runs the 3-meeting library.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "qarn_core/db/db.hpp"
#include "qarn_sync/outbox.hpp"
#include "temp_dir.hpp"

namespace {

using qarn_core::Conn;
using qarn_core::Db;
using Clock = std::chrono::steady_clock;

constexpr int kTurnsPerMeeting = 360;
constexpr int kWordsPerTurn = 25;

// Meetings, turns and words in one transaction, by set-based statements: the
// fill is the set-up, not what is measured.
qarn_core::Result<void> fill(const Db& db, int meetings) {
  return db.with_tx([&](Conn& conn) -> qarn_core::Result<void> {
    QARN_CHECK(conn.execute(
        "WITH RECURSIVE m(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM m WHERE n < ?1) "
        "INSERT INTO meetings (id, title, started_at, source, origin_device, status, created_at, updated_at) "
        "SELECT printf('01J5ZQ8Y3W2M4N6P7R8S%06d', n), 'Weekly planning ' || n, n * 3600000, 'mic', 'bench', "
        "'ready', 1, 1 FROM m",
        {meetings}));
    QARN_CHECK(conn.execute(
        "WITH RECURSIVE t(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM t WHERE n < ?1 - 1) "
        "INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text) "
        "SELECT m.id || '-' || t.n, m.id, 'mic', 'mic:' || (t.n % 4), t.n * 10000, t.n * 10000 + 9500, "
        "'we should look at the numbers again before the review on thursday and then decide who owns the '"
        " || 'follow up with the team' FROM meetings m, t",
        {kTurnsPerMeeting}));
    QARN_CHECK(conn.execute(
        "WITH RECURSIVE w(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM w WHERE n < ?1 - 1) "
        "INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, conf, speaker_key) "
        "SELECT m.id, 'mic', w.n, w.n * 400, w.n * 400 + 350, 'word' || (w.n % 97), 0.93, 'mic:' || (w.n / 100 % 4) "
        "FROM meetings m, w",
        {kTurnsPerMeeting * kWordsPerTurn}));
    return {};
  });
}

// Sync turned on afresh, so every row is marked again.
qarn_core::Result<void> turn_sync_on(const Db& db) {
  return db.with_tx([](Conn& conn) -> qarn_core::Result<void> {
    QARN_CHECK(conn.exec_script(
        "DELETE FROM sync_outbox; DELETE FROM sync_dirty; DELETE FROM sync_state WHERE key <> 'bench_probe'; "
        "DELETE FROM entity_versions WHERE entity <> 'collection';"));
    auto enabled = qarn_sync::outbox::enable_in(conn, "bench");
    if (!enabled) return qarn_core::fail(enabled.error().into_core());
    return {};
  });
}

// Writes one small row every 5 ms on its own connection until told to stop,
// keeping the longest time one write took.
class Probe {
 public:
  explicit Probe(Db db) : db_(std::move(db)), thread_([this] { run(); }) {}
  ~Probe() { stop(); }

  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double longest_ms() const { return longest_us_.load() / 1000.0; }
  bool failed() const { return failed_.load(); }

 private:
  void run() {
    while (!done_) {
      const auto start = Clock::now();
      auto wrote = db_.with_tx([](Conn& conn) {
        return conn.execute("INSERT OR REPLACE INTO sync_state (key, value) VALUES ('bench_probe', 'x')");
      });
      if (!wrote) failed_ = true;
      const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
      longest_us_ = std::max<std::int64_t>(longest_us_.load(), took);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  Db db_;
  std::atomic<bool> done_ = false;
  std::atomic<bool> failed_ = false;
  std::atomic<std::int64_t> longest_us_ = 0;
  std::thread thread_;
};

void StampAll(benchmark::State& state) {
  const qarn_test::TempDir folder("qarn-sync-bench");
  const auto path = folder / "corvane.db";
  auto db = Db::open(path);
  if (!db) return state.SkipWithError(db.error().message().c_str());
  if (auto filled = fill(*db, static_cast<int>(state.range(0))); !filled)
    return state.SkipWithError(filled.error().message().c_str());
  double longest_wait_ms = 0;
  std::size_t stamped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (auto on = turn_sync_on(*db); !on) return state.SkipWithError(on.error().message().c_str());
    auto other = Db::open(path);
    if (!other) return state.SkipWithError(other.error().message().c_str());
    Probe probe(std::move(*other));
    state.ResumeTiming();
    auto done = qarn_sync::outbox::stamp_all(*db);
    state.PauseTiming();
    probe.stop();
    if (!done) return state.SkipWithError(done.error().message().c_str());
    if (probe.failed()) return state.SkipWithError("another writer gave up waiting for the write lock");
    stamped = *done;
    longest_wait_ms = std::max(longest_wait_ms, probe.longest_ms());
    state.ResumeTiming();
  }
  state.counters["ops"] = static_cast<double>(stamped);
  state.counters["longest_wait_ms"] = longest_wait_ms;
}
BENCHMARK(StampAll)->Arg(3)->Arg(300)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
