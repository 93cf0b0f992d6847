// The app's sync service: nothing runs without a saved configuration; with
// one, the client gets this device's voiceprint key and the settings sink,
// its loop runs, and stopping ends it within the quit limit.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <thread>

#include "app_test_support.hpp"
#include "corvane/sync_service.hpp"
#include "corvane/sync_settings.hpp"
#include "qarn_sync/client.hpp"
#include "qarn_sync/http_transport.hpp"

namespace corvane::sync_service {
namespace sync_service_test {

using testing::MemoryLog;
using testing::TempDir;

// A sink that has nothing to exchange.
class QuietSink final : public qarn_sync::settings_sync::SettingsSink {
 public:
  std::optional<qarn_sync::settings_sync::Json> current() override { return std::nullopt; }
  qarn_sync::settings_sync::Json defaults() override { return qarn_sync::settings_sync::Json::object(); }
  qarn_support::Result<void, std::string> merge(const qarn_sync::settings_sync::Json&) override { return {}; }
  std::vector<std::string> take_replaced() override { return {}; }
  void give_back_replaced(const std::vector<std::string>&) override {}
};

struct Library {
  Library() {
    auto opened = qarn_core::Db::open(dir.path() / "corvane.db");
    EXPECT_TRUE(opened);
    db = std::make_shared<qarn_core::Db>(std::move(*opened));
  }
  void connect() {
    std::array<std::uint8_t, qarn_core::kKeyBytes> key{};
    key.fill(4);
    // Nothing listens there: every cycle fails and backs off.
    auto config = qarn_sync::SyncConfig::self_hosted("https://127.0.0.1:9", "laptop", qarn_sync::Token("t0k3n"),
                                                     qarn_core::Key(key));
    auto saved = config.save(dir.path(), *db);
    ASSERT_TRUE(saved) << saved.error().message();
  }
  TempDir dir;
  std::shared_ptr<qarn_core::Db> db;
};

TEST(SyncService, NothingRunsUntilSyncIsSetUp) {
  Library library;
  auto service = SyncService::start(library.db, library.dir.path(), nullptr);
  EXPECT_EQ(service->client(), nullptr);
  service->poke_running();
  service->stop(kQuitWait);
}

TEST(SyncService, TheLoopRunsWithTheVoiceKeyAndSinkAndStopsOnQuit) {
  auto& log = MemoryLog::install();
  Library library;
  library.connect();
  auto service = SyncService::start(library.db, library.dir.path(), std::make_shared<QuietSink>());
  auto client = service->client();
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(client->holds_voice_key());
  EXPECT_TRUE(std::filesystem::exists(library.dir.path() / "keys" / "voiceprints.key"));
  for (int i = 0; i < 200 && log.matching("sync: ").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_FALSE(log.matching("WARN qarn_sync::client: sync: ").empty());
  service->poke_running();
  const auto started = std::chrono::steady_clock::now();
  service->stop(kQuitWait);
  EXPECT_LT(std::chrono::steady_clock::now() - started, kQuitWait);
  EXPECT_TRUE(log.matching("sync did not stop in time").empty());
  EXPECT_EQ(service->client(), nullptr);
}

TEST(SyncService, AVoiceKeyThatCannotBeReadLeavesVoiceprintsHome) {
  auto& log = MemoryLog::install();
  Library library;
  library.connect();
  const auto keys = library.dir.path() / "keys";
  std::filesystem::create_directories(keys);
  // A keys folder others may read is refused.
  std::filesystem::permissions(keys, std::filesystem::perms::all);
  auto transport = qarn_sync::HttpTransport::create("https://127.0.0.1:9");
  ASSERT_TRUE(transport);
  auto config = qarn_sync::SyncConfig::load(library.dir.path(), *library.db);
  ASSERT_TRUE(config && *config);
  boost::asio::io_context io;
  auto made = qarn_sync::client::SyncClient::create(**config, library.db, *transport, io.get_executor());
  ASSERT_TRUE(made);
  auto client = sync_settings::wire(*made, library.dir.path(), nullptr);
  EXPECT_FALSE(client->holds_voice_key());
  EXPECT_FALSE(log.matching("sync: voiceprints stay on this device (their key: ").empty());
}

}  // namespace sync_service_test
}  // namespace corvane::sync_service
