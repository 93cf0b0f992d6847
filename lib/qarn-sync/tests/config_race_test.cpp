// Saves, loads and disconnects racing each other: in one process with a
// second connection holding the write lock at the moment that matters, and
// in several processes at once, as the desktop program and `corvane mcp`
// share one library and data folder.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/qarn-core/tests/test_support.hpp"
#include "processes_together.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/outbox.hpp"

namespace qarn_sync::config_race_test {
namespace {

using qarn_core::testing::TempDir;
using namespace std::chrono_literals;

constexpr int kSavers = 4;
constexpr int kSavesEach = 6;
constexpr int kLoaders = 2;
constexpr int kLoadsEach = 150;

// Saver `who`'s `n`th configuration: its device id, token and key belong
// together, so a loader can tell a mixed-up configuration from a whole one.
SyncConfig racer_config(int who, int n) {
  std::array<std::uint8_t, qarn_core::kKeyBytes> bytes{};
  bytes.fill(static_cast<std::uint8_t>(1 + who * 16 + n));
  return SyncConfig::self_hosted("https://relay.example.com", "S" + std::to_string(who),
                                 Token("T" + std::to_string(who) + "-" + std::to_string(n)), qarn_core::Key(bytes));
}

bool whole(const SyncConfig& config) {
  for (int who = 0; who < kSavers; ++who)
    for (int n = 0; n < kSavesEach; ++n)
      if (config == racer_config(who, n)) return true;
  return false;
}

bool race_outcome(const std::string& message) {
  return message == "Other sync settings were saved at the same time, and those are in force. Try again." ||
         message == "The sync settings could not be saved. Try again.";
}

std::vector<std::string> entries_of(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  return names;
}

[[noreturn]] void child_fails(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::fflush(stderr);
  ::_exit(1);
}

// A disconnect pulls the folders from under saves and loads: a save may then
// fail on its files, and a load find the configuration in force without
// them. Neither ever sees half of one.
bool disconnect_outcome(const std::string& message) {
  return message == "The sync device token is missing. Pair this device again." ||
         message == "The sync key is missing. Pair this device again." ||
         message == "Sync has stopped on this device, but its saved key could not be removed yet. Choose Disconnect "
                    "again." ||
         message.starts_with("The saved secret sync-device-token could not be opened.");
}

void child_saves(const std::filesystem::path& data_dir, int who, bool disconnecting) {
  auto db = qarn_core::Db::open(data_dir / "corvane.db");
  if (!db) child_fails(db.error().message());
  for (int n = 0; n < kSavesEach; ++n) {
    auto saved = racer_config(who, n).save(data_dir, *db);
    if (!saved && !race_outcome(saved.error().message()) && !disconnecting)
      child_fails("save: " + saved.error().message());
  }
}

void child_loads(const std::filesystem::path& data_dir, bool disconnecting) {
  auto db = qarn_core::Db::open(data_dir / "corvane.db");
  if (!db) child_fails(db.error().message());
  for (int i = 0; i < kLoadsEach; ++i) {
    auto loaded = SyncConfig::load(data_dir, *db);
    if (!loaded && !(disconnecting && disconnect_outcome(loaded.error().message())))
      child_fails("load: " + loaded.error().message());
    if (loaded && *loaded && !whole(**loaded)) child_fails("load: a configuration made of two saves");
  }
}

void child_disconnects(const std::filesystem::path& data_dir) {
  auto db = qarn_core::Db::open(data_dir / "corvane.db");
  if (!db) child_fails(db.error().message());
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(20ms);
    auto done = SyncConfig::disconnect(data_dir, *db);
    if (!done && !disconnect_outcome(done.error().message())) child_fails("disconnect: " + done.error().message());
  }
}

// Savers and loaders, and a disconnecting process when asked, all started
// at once on one library; afterwards the rows and the files agree.
void race(bool disconnecting) {
  TempDir dir;
  {
    auto db = qarn_core::testing::open_fresh(dir);
    ASSERT_TRUE(racer_config(0, 0).save(dir.path(), db));
  }
  const int processes = kSavers + kLoaders + (disconnecting ? 1 : 0);
  const auto codes = qarn_test::run_together(processes, [&](int i) {
    if (i < kSavers) child_saves(dir.path(), i, disconnecting);
    else if (i < kSavers + kLoaders) child_loads(dir.path(), disconnecting);
    else child_disconnects(dir.path());
    return 0;
  });
  EXPECT_EQ(codes, std::vector<int>(processes, 0));

  auto db = qarn_core::testing::open_fresh(dir);
  auto loaded = SyncConfig::load(dir.path(), db);
  if (!loaded && disconnecting && disconnect_outcome(loaded.error().message())) {
    // The last disconnect stopped before its rows; the user chooses
    // Disconnect again.
    ASSERT_TRUE(SyncConfig::disconnect(dir.path(), db));
    loaded = SyncConfig::load(dir.path(), db);
  }
  ASSERT_TRUE(loaded) << loaded.error().message();
  const auto stamp = SyncConfig::stamp(db).value();
  if (!*loaded) {
    EXPECT_EQ(stamp.config_gen, std::nullopt);
    EXPECT_EQ(stamp.relay_url, std::nullopt);
    EXPECT_EQ(entries_of(dir / "sync"), std::vector<std::string>{});
    return;
  }
  EXPECT_TRUE(whole(**loaded));
  if (!disconnecting) {
    EXPECT_EQ(entries_of(dir / "sync"), std::vector<std::string>{*stamp.config_gen});
    return;
  }
  // A disconnect's removal may have raced the last clean-up; the next
  // save's clean-up finishes it.
  ASSERT_TRUE(racer_config(3, 5).save(dir.path(), db));
  EXPECT_EQ(entries_of(dir / "sync"), std::vector<std::string>{*SyncConfig::stamp(db).value().config_gen});
}

TEST(ConfigRaces, ProcessesSavingAndLoadingSeeWholeConfigurations) { race(false); }

TEST(ConfigRaces, ADisconnectingProcessLeavesNoHalfConfigurationBehind) { race(true); }

// The library seen through a second connection, which holds the write lock
// while a save on the first one runs up to its transaction.
class HeldSave : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(racer_config(0, 0).save(dir_.path(), db_)); }

  // Runs `save` on a thread while the second connection holds a write
  // transaction; `meanwhile` runs inside it and its writes commit before the
  // save's transaction can begin. Gives the save's outcome.
  std::string save_while_held(const SyncConfig& config, const std::function<void(qarn_core::Conn&)>& meanwhile) {
    auto other = qarn_core::Db::open(dir_ / "corvane.db");
    EXPECT_TRUE(other);
    std::optional<Result<void>> outcome;
    std::thread saver;
    auto held = other->with_tx([&](qarn_core::Conn& conn) -> qarn_core::Result<void> {
      saver = std::thread([&] { outcome = config.save(dir_.path(), db_); });
      meanwhile(conn);
      return {};
    });
    EXPECT_TRUE(held);
    saver.join();
    return *outcome ? "saved" : outcome->error().message();
  }

  std::string config_gen() { return *SyncConfig::stamp(db_).value().config_gen; }

  TempDir dir_;
  qarn_core::Db db_ = qarn_core::testing::open_fresh(dir_);
};

// Waits until a file named `name` in the watched folder is closed after
// reading; false after ten seconds.
bool read_and_closed(int watch, std::string_view name) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  alignas(inotify_event) char buffer[4096];
  while (std::chrono::steady_clock::now() < until) {
    pollfd ready{.fd = watch, .events = POLLIN, .revents = 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::string_view(event->name) == name) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

TEST_F(HeldSave, RowsChangedUnderASaveOfTheConfigurationInForceWin) {
  const auto gen = config_gen();
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (dir_ / "sync" / gen / "keys").c_str(), IN_CLOSE_NOWRITE), 0);
  const auto outcome = save_while_held(racer_config(0, 0), [&](qarn_core::Conn& conn) {
    // The save has read the stamp and the configuration in force.
    EXPECT_TRUE(read_and_closed(watch, "sync.key"));
    EXPECT_TRUE(outbox::state_set(conn, "domain", "another-account"));
  });
  ::close(watch);
  EXPECT_EQ(outcome, "Other sync settings were saved at the same time, and those are in force. Try again.");
  EXPECT_EQ(SyncConfig::stamp(db_).value().domain, "another-account");
  EXPECT_EQ(config_gen(), gen);
}

TEST_F(HeldSave, ASwitchToAFolderThatWentOrChangedWritesNothing) {
  const auto gen = config_gen();
  const auto stamp = SyncConfig::stamp(db_).value();
  const auto next = racer_config(1, 0);
  const std::string next_gen = qarn_core::Ulid::generate().str();
  const auto next_dir = dir_ / "sync" / next_gen;
  ASSERT_TRUE(qarn_core::secrets::set(next_dir, "sync-device-token", "T1-0"));
  ASSERT_TRUE(qarn_core::KeyStore(next_dir).replace(qarn_core::KeyKind::Sync, next.key.bytes()));

  // Another token in the folder, then no folder at all (a disconnect removed
  // it between the save's writing and its switch).
  ASSERT_TRUE(qarn_core::secrets::set(next_dir, "sync-device-token", "T9"));
  EXPECT_EQ(next.switch_to(db_, next_dir, next_gen, std::nullopt).value(), false);
  ASSERT_TRUE(config::remove_everything_stored(dir_.path()));
  EXPECT_EQ(next.switch_to(db_, next_dir, next_gen, std::nullopt).value(), false);
  EXPECT_EQ(config_gen(), gen);
  EXPECT_EQ(SyncConfig::stamp(db_).value(), stamp);
  EXPECT_EQ(SyncConfig::stamp(db_).value().device_id, "S0");

  // The disconnect goes on; a save after it stands.
  ASSERT_TRUE(SyncConfig::disconnect(dir_.path(), db_));
  EXPECT_EQ(SyncConfig::load(dir_.path(), db_).value(), std::nullopt);
  ASSERT_TRUE(next.save(dir_.path(), db_));
  EXPECT_EQ(SyncConfig::load(dir_.path(), db_).value(), next);
}

}  // namespace
}  // namespace qarn_sync::config_race_test
