// Devices of one sync group converging through one TLS test relay: each
// device is its own library and sync client, makes its meeting changes,
// pushes them, and pulls the others' until it holds every meeting. Reported:
// ops accepted by the relay per second while all push at once, ops applied
// per second per device while all pull at once, and the time from the first
// push until every library holds everything. Goals: 1,000 accepted and 200
// applied per device per second. Run by hand with 20 devices of 100 changes
// each; CTest runs 2 devices of 5 and of 100 changes.
#include <benchmark/benchmark.h>

#include <barrier>
#include <chrono>
#include <deque>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/core.h>

#include "qarn_sync/client.hpp"
#include "qarn_sync/http_transport.hpp"
#include "relay/test_relay.hpp"
#include "temp_dir.hpp"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using qarn_sync::client::CancelToken;
using qarn_sync::client::SyncClient;

// The client's lock and timers live on `io`, so `io` is declared before it
// and outlives it.
struct BenchDevice {
  qarn_test::TempDir dir;
  std::shared_ptr<qarn_core::Db> db;
  asio::io_context io;
  std::shared_ptr<SyncClient> client;
};

template <class T>
T run_on(asio::io_context& io, qarn_core::Awaitable<T> op) {
  std::optional<T> out;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(op)); }, asio::detached);
  io.restart();
  io.run();
  return std::move(*out);
}

std::int64_t meetings_in(const qarn_core::Db& db) {
  return db.with_conn([](qarn_core::Conn& conn) { return conn.query_int64("SELECT COUNT(*) FROM meetings"); })
      .value_or(-1);
}

void Converge(benchmark::State& state) {
  const auto devices = static_cast<std::size_t>(state.range(0));
  const auto changes = static_cast<int>(state.range(1));
  for (auto _ : state) {
    qarn_test::TempDir relay_dir;
    qarn_test::TestRelay::Options options;
    options.devices = devices;
    auto relay = qarn_test::TestRelay::start(relay_dir.path(), options);
    if (!relay) return state.SkipWithError(relay.error().c_str());
    std::array<std::uint8_t, qarn_core::kKeyBytes> key_bytes{};
    key_bytes.fill(3);
    std::deque<BenchDevice> group(devices);
    for (std::size_t d = 0; d < devices; ++d) {
      auto& device = group[d];
      auto db = qarn_core::Db::open(device.dir / "corvane.db");
      if (!db) return state.SkipWithError("the library did not open");
      device.db = std::make_shared<qarn_core::Db>(std::move(*db));
      const auto joined = (*relay)->add_device(fmt::format("device {}", d));
      auto config = qarn_sync::SyncConfig::self_hosted((*relay)->url(), joined.id, qarn_sync::Token(joined.token),
                                                       qarn_core::Key(key_bytes));
      if (!config.save(device.dir.path(), *device.db)) return state.SkipWithError("the configuration was not saved");
      auto transport = qarn_sync::HttpTransport::trusting((*relay)->url(), (*relay)->ca_file());
      if (!transport) return state.SkipWithError("no transport");
      auto client = SyncClient::create(config, device.db, *transport, device.io.get_executor());
      if (!client) return state.SkipWithError(client.error().message().c_str());
      device.client = *client;
      (void)device.db->with_conn([&](qarn_core::Conn& conn) {
        return conn.execute(
            "WITH RECURSIVE m(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM m WHERE n < ?1) "
            "INSERT INTO meetings (id, title, started_at, source, origin_device, status) "
            "SELECT printf('01J5ZQ8Y3W2M4N6P7R%02d%06d', ?2, n), 'Meeting ' || n, n, 'mic', 'bench', 'ready' FROM m",
            {changes, static_cast<int>(d)});
      });
    }
    const auto total = static_cast<std::int64_t>(devices) * changes;
    std::barrier pushed(static_cast<std::ptrdiff_t>(devices));
    std::vector<double> pull_seconds(devices, 0);
    std::vector<std::int64_t> pulled(devices, 0);
    std::atomic<bool> failed = false;
    Clock::time_point pushes_done;
    const auto started = Clock::now();
    std::vector<std::thread> threads;
    for (std::size_t d = 0; d < devices; ++d) {
      threads.emplace_back([&, d] {
        auto& device = group[d];
        if (!run_on(device.io, device.client->push_inner(CancelToken()))) failed = true;
        pushed.arrive_and_wait();
        if (d == 0) pushes_done = Clock::now();
        // A push that had to pull first may already have brought some.
        const auto held_before = meetings_in(*device.db);
        const auto pull_start = Clock::now();
        for (int round = 0; round < 50 && meetings_in(*device.db) < total; ++round)
          if (!run_on(device.io, device.client->pull_inner(std::nullopt, CancelToken()))) failed = true;
        pull_seconds[d] = std::chrono::duration<double>(Clock::now() - pull_start).count();
        pulled[d] = meetings_in(*device.db) - held_before;
      });
    }
    for (auto& thread : threads) thread.join();
    const auto converged = std::chrono::duration<double>(Clock::now() - started).count();
    if (failed) return state.SkipWithError("a push or pull failed");
    for (auto& device : group)
      if (meetings_in(*device.db) != total) return state.SkipWithError("a device did not converge");
    const auto push_seconds = std::chrono::duration<double>(pushes_done - started).count();
    double applied_rate = 0;
    std::size_t pulling = 0;
    for (std::size_t d = 0; d < devices; ++d) {
      if (pulled[d] <= 0) continue;
      applied_rate += static_cast<double>(pulled[d]) / pull_seconds[d];
      ++pulling;
    }
    state.SetIterationTime(converged);
    state.counters["accepted_per_s"] = static_cast<double>(total) / push_seconds;
    state.counters["applied_per_device_per_s"] = pulling == 0 ? 0 : applied_rate / static_cast<double>(pulling);
    state.counters["converge_s"] = converged;
  }
}

BENCHMARK(Converge)->Args({2, 5})->Args({2, 100})->Args({20, 100})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
