// Pull over a sync folder of many devices: a fresh device takes every
// device folder's history, then pulls again with nothing new. Reported:
// operations per second of the first pull (goal: 500) and the time of an
// idle pull (goal: under 50 ms), and how long the cursor text grows, with
// the number of device folders at which it passes what the client takes
// from a sync folder.
// Run by hand with 50 device folders of 200 ops each; CTest runs 3 of 20.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "qarn_core/library/ulid.hpp"
#include "qarn_sync/folder/files.hpp"
#include "qarn_sync/folder/relay.hpp"
#include "qarn_sync/folder/setup.hpp"
#include "qarn_sync/relay_api.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace folder = qarn_sync::folder;
using Clock = std::chrono::steady_clock;

// The client pushes at most 100 ops at a time.
constexpr std::int64_t kOpsPerBatch = 100;

qarn_core::Key bench_group_key() {
  std::array<std::uint8_t, qarn_core::kKeyBytes> bytes{};
  bytes.fill(0x3c);
  return qarn_core::Key(bytes);
}

struct ManyDevices {
  ManyDevices(int devices, std::int64_t ops) {
    fs::create_directories(root);
    std::ofstream(root / folder::setup::kGroupFile) << folder::setup::write_group_file({1, group, 1});
    const std::string blob(200, 'b');  // about the size of a sealed meeting change
    for (int d = 0; d < devices; ++d) {
      const std::string device = qarn_core::new_id();
      const auto dir = root / folder::setup::kOpsFolder / device;
      fs::create_directories(dir);
      for (std::int64_t first = 1; first <= ops; first += kOpsPerBatch) {
        const std::int64_t last = std::min(ops, first + kOpsPerBatch - 1);
        folder::files::Batch batch{1, group, device, first, last, {}};
        for (auto s = first; s <= last; ++s) batch.ops.push_back({s, device + "-" + std::to_string(s), blob});
        const auto bytes = folder::files::encode_batch(batch);
        std::ofstream(dir / folder::files::batch_file_name(first, last), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      }
    }
  }

  folder::FolderRelay fresh_device() const {
    folder::FolderOptions options;
    options.name = "Reader";
    options.executor = "laptop";
    options.local_dir = temp.path() / "reader-data";
    options.writer = true;
    return folder::FolderRelay::make(root, group, qarn_core::new_id(), bench_group_key(), std::move(options)).value();
  }

  qarn_test::TempDir temp{"qarn-folder-bench"};
  fs::path root = temp.path() / "Orvek Sync";
  std::string group = qarn_core::new_id();
};

// One pull page: the number of ops and the cursor after the last one.
std::pair<std::size_t, std::string> pull_page(folder::FolderRelay& relay, const std::string& after) {
  qarn_sync::Request request;
  request.path = "/v1/ops?after=" + qarn_sync::form_encode(after) + "&limit=1000&wait=30";
  request.timeout = std::chrono::seconds(60);
  boost::asio::io_context io;
  std::optional<qarn_sync::Result<qarn_sync::Response>> out;
  auto op = relay.send(std::move(request));
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(op)); }, boost::asio::detached);
  io.run();
  if (!*out || (*out)->status != 200) return {0, after};
  const auto ops = nlohmann::json::parse((*out)->body).at("ops");
  if (ops.empty()) return {0, after};
  return {ops.size(), ops.back().at("seq").get<std::string>()};
}

std::string take_everything(folder::FolderRelay& relay, std::size_t& taken) {
  std::string cursor;
  while (true) {
    auto [count, next] = pull_page(relay, cursor);
    if (count == 0) return cursor;
    taken += count;
    cursor = std::move(next);
  }
}

// The number of device folders at which a cursor of ULID keys, each at
// `position`, passes the client's limit: every entry adds the same length.
double devices_past_limit(std::int64_t position) {
  nlohmann::json cursor = nlohmann::json::object();
  cursor[qarn_core::new_id()] = position;
  const auto one = cursor.dump().size();
  cursor[qarn_core::new_id()] = position;
  const auto entry = cursor.dump().size() - one;
  const auto fitting = (qarn_sync::kMaxFolderPositionBytes - one) / entry + 1;
  return static_cast<double>(fitting + 1);
}

void FolderFirstPull(benchmark::State& state) {
  const int devices = static_cast<int>(state.range(0));
  const std::int64_t ops = state.range(1);
  ManyDevices group(devices, ops);
  std::size_t taken = 0;
  std::string cursor;
  for (auto _ : state) {
    auto relay = group.fresh_device();
    taken = 0;
    const auto start = Clock::now();
    cursor = take_everything(relay, taken);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  if (taken != static_cast<std::size_t>(devices * ops)) state.SkipWithError("not every op was delivered");
  state.counters["ops_per_s"] = benchmark::Counter(static_cast<double>(taken), benchmark::Counter::kIsRate);
  state.counters["position_bytes"] = static_cast<double>(cursor.size());
  state.counters["devices_past_limit"] = devices_past_limit(ops);
}

void FolderIdlePull(benchmark::State& state) {
  const int devices = static_cast<int>(state.range(0));
  ManyDevices group(devices, state.range(1));
  auto relay = group.fresh_device();
  std::size_t taken = 0;
  const std::string cursor = take_everything(relay, taken);
  for (auto _ : state) {
    const auto start = Clock::now();
    auto [count, next] = pull_page(relay, cursor);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (count != 0) state.SkipWithError("an idle pull delivered ops");
  }
}

}  // namespace

BENCHMARK(FolderFirstPull)
    ->Args({3, 20})
    ->Args({50, 200})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FolderIdlePull)->Args({3, 20})->Args({50, 200})->UseManualTime()->Unit(benchmark::kMillisecond);
