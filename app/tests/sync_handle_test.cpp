// The sync handle: hand-offs wait until the saved settings have been looked
// at and follow what runs (local, the relay's lease, refusing); a start that
// cannot open refuses hand-offs with its sentence; a loop that ignores its
// stop token blocks a switch and is left behind at quit within the limit;
// a failed save runs the previous settings again; the client gets this
// device's voiceprint key and the settings sink.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <thread>

#include "app_test_support.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "corvane/sync/sync_settings.hpp"
#include "qarn_core/runtime/lease.hpp"
#include "qarn_sync/client.hpp"
#include "qarn_sync/folder/files.hpp"
#include "qarn_sync/http_transport.hpp"
#include "relay/test_relay.hpp"
#include "sync_handle_support.hpp"
#include "run_within.hpp"

namespace corvane::commands::sync {
namespace sync_handle_test {

namespace asio = boost::asio;
using corvane::testing::MemoryLog;
using testing::filled_key;
using corvane::testing::TempDir;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::string_view kHandleJob = "01J5ZQ8Y3W2M4N6P7R8S9T0H01";

// A sink that has nothing to exchange.
class QuietSink final : public qarn_sync::settings_sync::SettingsSink {
 public:
  std::optional<qarn_sync::settings_sync::Json> current() override { return std::nullopt; }
  qarn_sync::settings_sync::Json defaults() override { return qarn_sync::settings_sync::Json::object(); }
  qarn_support::Result<void, std::string> merge(const qarn_sync::settings_sync::Json&) override { return {}; }
  std::vector<std::string> take_replaced() override { return {}; }
  void give_back_replaced(const std::vector<std::string>&) override {}
};

// One device's library and data folder, its switch lease as the back-end
// start makes it, and its sync handle.
struct SyncedDevice {
  SyncedDevice() {
    auto opened = qarn_core::Db::open(dir.path() / "corvane.db");
    EXPECT_TRUE(opened);
    db = std::make_shared<qarn_core::Db>(std::move(*opened));
  }
  std::shared_ptr<SyncHandle> make_handle(SyncHandle::Seams seams = {}) {
    handle = SyncHandle::make(db, dir.path(), lease, std::move(seams));
    return handle;
  }
  void save(const qarn_sync::SyncConfig& config) {
    auto saved = config.save(dir.path(), *db);
    ASSERT_TRUE(saved) << saved.error().message();
  }
  std::optional<std::string> problem() {
    auto [lock, state] = handle->inner();
    return state->problem;
  }
  std::size_t stopping() {
    auto [lock, state] = handle->inner();
    return state->stopping.size();
  }

  TempDir dir;
  std::shared_ptr<qarn_core::Db> db;
  std::shared_ptr<SwitchLease> lease = std::make_shared<SwitchLease>();
  std::shared_ptr<SyncHandle> handle;
};

std::string claim_through(qarn_core::JobLease& lease) {
  auto granted = qarn_core::block_on(lease.claim(std::string(kHandleJob), seconds(60)));
  if (!granted) return granted.error().text();
  return *granted ? "granted" : "refused";
}

template <class T>
T run_on_app(qarn_core::Awaitable<T> op) {
  return qarn_test::get_within(asio::co_spawn(runtime::context(), std::move(op), asio::use_future), "an operation on the program's run time");
}

// Nothing listens there: every cycle fails and backs off.
qarn_sync::SyncConfig unreachable_config(std::string device, std::uint8_t key_fill) {
  return qarn_sync::SyncConfig::self_hosted("http://127.0.0.1:9", std::move(device), qarn_sync::Token("t0k3n"),
                                            filled_key(key_fill));
}

// A loop that keeps running for `hold` whatever its token says.
LoopRunner stubborn_loop(milliseconds hold) {
  return [hold](std::shared_ptr<qarn_sync::client::SyncClient>,
                qarn_sync::client::CancelToken) -> qarn_core::Awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor, hold);
    boost::system::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  };
}

TEST(SyncHandle, HandOffsWaitUntilTheSavedSettingsAreLookedAt) {
  SyncedDevice device;
  EXPECT_EQ(claim_through(*device.lease), qarn_core::kSyncNotWorking);
  EXPECT_EQ(qarn_core::block_on(device.lease->publish(std::string(kHandleJob))), false);

  device.make_handle()->start_saved();
  EXPECT_EQ(claim_through(*device.lease), "granted");
  EXPECT_EQ(qarn_core::block_on(device.lease->publish(std::string(kHandleJob))), true);
  EXPECT_EQ(device.handle->running_client(), nullptr);
  device.handle->stop(kQuitStopLimit);
}

TEST(SyncHandle, ARunningSyncClaimsAtTheRelayAndAReplacedClientClaimsNothing) {
  auto& log = MemoryLog::install();
  TempDir relay_dir;
  auto relay = qarn_test::TestRelay::start_plain(relay_dir.path());
  ASSERT_TRUE(relay) << relay.error();
  auto mine = (*relay)->add_device("laptop");
  auto theirs = (*relay)->add_device("desk");

  SyncedDevice device;
  device.save(qarn_sync::SyncConfig::self_hosted((*relay)->url(), mine.id, qarn_sync::Token(mine.token),
                                                 filled_key(3)));
  device.make_handle()->set_settings_sink(std::make_shared<QuietSink>());
  device.handle->start_saved();
  auto client = device.handle->running_client();
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(client->holds_voice_key());
  EXPECT_FALSE(log.matching("INFO corvane::commands::sync: sync: started").empty());
  EXPECT_FALSE(device.problem());

  EXPECT_EQ(claim_through(*device.lease), "granted");
  const std::string claim_path = "/v1/leases/" + std::string(kHandleJob) + "/claim";
  auto sent_to = [&](std::string_view path) {
    std::size_t count = 0;
    for (const auto& request : (*relay)->requests()) count += request.target == path;
    return count;
  };
  EXPECT_EQ(sent_to(claim_path), 1u);

  // The other device holds the job once this one let it go.
  ASSERT_TRUE(qarn_core::block_on(device.lease->release(std::string(kHandleJob))));
  auto other = qarn_sync::HttpTransport::create((*relay)->url());
  ASSERT_TRUE(other);
  qarn_sync::RelayApi other_api(*other, theirs.token);
  ASSERT_EQ(run_on_app(other_api.lease(std::string(kHandleJob), "claim", seconds(60))).value(), true);
  EXPECT_EQ(claim_through(*device.lease), "refused");
  // A relay that answers the release with 409: no failure, one debug line.
  (*relay)->fail({.method = "POST", .path_prefix = "/v1/leases/", .status = 409,
                  .body = R"({"error":"another device holds the job"})"});
  ASSERT_TRUE(qarn_core::block_on(device.lease->release(std::string(kHandleJob))));
  EXPECT_EQ(log.matching("DEBUG qarn_sync::lease: sync: lease release refused, another device holds the job").size(),
            1u);

  // Two device lists within a minute are one request.
  auto listed = run_on_app(device.handle->devices(client));
  EXPECT_EQ(listed.size(), 2u);
  (void)run_on_app(device.handle->devices(client));
  EXPECT_EQ(sent_to("/v1/devices"), 1u);

  // A claim in flight keeps the lease it began with; once the settings
  // switched, that lease claims nothing.
  auto held = device.lease->current();
  ASSERT_TRUE(device.handle->save_and_start(qarn_sync::SyncConfig::self_hosted(
      (*relay)->url(), theirs.id, qarn_sync::Token(theirs.token), filled_key(3))));
  const auto claims_before = sent_to(claim_path);
  EXPECT_EQ(claim_through(*held), qarn_sync::client::kReplaced);
  EXPECT_EQ(sent_to(claim_path), claims_before);
  EXPECT_EQ(claim_through(*device.lease), "granted");
  EXPECT_FALSE(device.handle->cached_devices(devices_key(device.handle->running_client()->config()), false));

  const auto started = std::chrono::steady_clock::now();
  device.handle->stop(kQuitStopLimit);
  EXPECT_LT(std::chrono::steady_clock::now() - started, kQuitStopLimit);
  EXPECT_TRUE(log.matching("sync did not stop in time").empty());
  EXPECT_EQ(device.handle->running_client(), nullptr);
  // A stop at quit leaves the lease as it was.
  EXPECT_EQ(claim_through(*device.lease), "granted");
}

TEST(SyncHandle, AStartThatCannotOpenLeavesHandOffsWaiting) {
  auto& log = MemoryLog::install();
  SyncedDevice device;
  device.save(unreachable_config("laptop", 4));
  const std::string not_found(qarn_sync::folder::files::kFolderNotFound);
  SyncHandle::Seams seams{.open = [&](const qarn_sync::SyncConfig&)
                              -> qarn_sync::Result<std::shared_ptr<qarn_sync::Transport>> {
    return std::unexpected(qarn_sync::SyncError::config(not_found));
  }};
  // Hand-offs ran before (sync was off): the first failed start says that
  // they wait now, the second says nothing more.
  device.lease->set(nullptr);
  device.make_handle(std::move(seams))->start_saved();
  device.handle->start_saved();
  EXPECT_EQ(device.problem(), not_found);
  EXPECT_EQ(device.handle->running_client(), nullptr);
  EXPECT_EQ(claim_through(*device.lease), qarn_core::kSyncNotWorking);
  EXPECT_EQ(log.matching("WARN corvane::commands::sync: sync: not started (" + not_found + ")").size(), 2u);
  EXPECT_EQ(log.matching("sync: set up but not working; hand-offs wait until it works again").size(), 1u);
}

TEST(SyncHandle, AFailedSaveRunsThePreviousSettingsAgain) {
  SyncedDevice device;
  device.save(unreachable_config("laptop", 4));
  device.make_handle()->start_saved();
  auto broken = unreachable_config("has blank", 4);
  auto refused = device.handle->save_and_start(broken);
  ASSERT_FALSE(refused);
  auto running = device.handle->running_parts();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->first.device_id, "laptop");
  EXPECT_FALSE(device.problem());
  // Saving another method than the hosted account raises the change
  // counter; the refused save did not.
  EXPECT_EQ(device.handle->inner().second->change_counter, 0u);
  ASSERT_TRUE(device.handle->save_and_start(unreachable_config("desk", 4)));
  EXPECT_EQ(device.handle->inner().second->change_counter, 1u);
  device.handle->stop(kQuitStopLimit);
}

TEST(SyncHandle, ALoopThatIgnoresItsStopBlocksASwitchAndIsLeftAtQuit) {
  auto& log = MemoryLog::install();
  SyncedDevice device;
  device.save(unreachable_config("laptop", 5));
  device.make_handle({.loop = stubborn_loop(seconds(8))})->start_saved();
  ASSERT_NE(device.handle->running_client(), nullptr);

  auto switched = device.handle->save_and_start(unreachable_config("desk", 5));
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error(), kCouldNotRestart);
  EXPECT_EQ(device.problem(), std::string(kCouldNotRestart));
  EXPECT_EQ(claim_through(*device.lease), qarn_core::kSyncNotWorking);
  EXPECT_EQ(device.stopping(), 1u);
  EXPECT_EQ(log.matching("sync: the previous loop did not stop in time; not restarting").size(), 1u);

  // A set-up holds the change lock across its requests while quit comes.
  std::promise<void> holding;
  std::thread set_up([&] {
    auto change = device.handle->change_lock();
    holding.set_value();
    std::this_thread::sleep_for(seconds(4));
  });
  qarn_test::wait_within(holding.get_future(), "the holder taking the lock");
  const auto started = std::chrono::steady_clock::now();
  device.handle->stop(kQuitStopLimit);
  const auto took = std::chrono::steady_clock::now() - started;
  set_up.join();
  EXPECT_GE(took, milliseconds(1900));
  EXPECT_LT(took, milliseconds(3000));
  EXPECT_EQ(log.matching("WARN corvane::commands::sync: quit: sync did not stop in time").size(), 1u);
}

TEST(SyncHandle, AVoiceKeyThatCannotBeReadLeavesVoiceprintsHome) {
  auto& log = MemoryLog::install();
  SyncedDevice device;
  device.save(unreachable_config("laptop", 4));
  const auto keys = device.dir.path() / "keys";
  std::filesystem::create_directories(keys);
  // A keys folder others may read is refused.
  std::filesystem::permissions(keys, std::filesystem::perms::all);
  auto transport = qarn_sync::HttpTransport::create("https://127.0.0.1:9");
  ASSERT_TRUE(transport);
  auto config = qarn_sync::SyncConfig::load(device.dir.path(), *device.db);
  ASSERT_TRUE(config && *config);
  asio::io_context io;
  auto made = qarn_sync::client::SyncClient::create(**config, device.db, *transport, io.get_executor());
  ASSERT_TRUE(made);
  auto client = sync_settings::wire(*made, device.dir.path(), nullptr);
  EXPECT_FALSE(client->holds_voice_key());
  EXPECT_FALSE(log.matching("sync: voiceprints stay on this device (their key: ").empty());
}

}  // namespace sync_handle_test
}  // namespace corvane::commands::sync
