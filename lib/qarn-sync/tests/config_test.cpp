#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/qarn-core/tests/test_support.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_support/text.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/outbox.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_sync::config_test {
namespace {

using qarn_core::testing::TempDir;

qarn_core::Key key_of(std::uint8_t fill) {
  std::array<std::uint8_t, qarn_core::kKeyBytes> bytes{};
  bytes.fill(fill);
  return qarn_core::Key(bytes);
}

SyncConfig own_relay(std::string device = "D1", std::uint8_t key = 1) {
  return SyncConfig::self_hosted("https://relay.example.com", std::move(device), Token("T1"), key_of(key));
}

SyncConfig hosted(std::string device, std::uint8_t key, std::optional<std::string> domain) {
  return SyncConfig{.method = SyncMethod::cloud,
                    .relay_url = "https://sync.example.com",
                    .device_id = std::move(device),
                    .domain = std::move(domain),
                    .key = key_of(key)};
}

// A library and its data folder, as the desktop program keeps them.
class SavedConfig : public ::testing::Test {
 protected:
  std::string shell(const std::string& sql) { return qarn_core::testing::sqlite_shell(dir_, sql); }

  void save(const SyncConfig& config) {
    auto saved = config.save(dir_.path(), db_);
    ASSERT_TRUE(saved) << saved.error().message();
  }
  std::string save_error(const SyncConfig& config) {
    auto saved = config.save(dir_.path(), db_);
    return saved ? "saved" : saved.error().message();
  }
  std::optional<SyncConfig> load() {
    auto loaded = SyncConfig::load(dir_.path(), db_);
    EXPECT_TRUE(loaded) << loaded.error().message();
    return loaded ? std::move(*loaded) : std::nullopt;
  }
  std::string load_error() {
    auto loaded = SyncConfig::load(dir_.path(), db_);
    return loaded ? "loaded" : loaded.error().message();
  }
  std::optional<std::string> row(std::string_view key) {
    return db_.with_conn([&](qarn_core::Conn& conn) { return outbox::state_get(conn, key); }).value();
  }
  void set_row(std::string_view key, std::string_view value) {
    ASSERT_TRUE(db_.with_conn([&](qarn_core::Conn& conn) { return outbox::state_set(conn, key, value); }));
  }
  void delete_row(std::string_view key) {
    ASSERT_TRUE(db_.with_conn([&](qarn_core::Conn& conn) { return outbox::state_delete(conn, key); }));
  }
  std::vector<std::string> generations() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "sync", ec))
      names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
  }
  std::string dirty_count() { return shell("SELECT COUNT(*) FROM sync_dirty;"); }

  TempDir dir_;
  qarn_core::Db db_ = qarn_core::testing::open_fresh(dir_);
};

TEST_F(SavedConfig, NothingSavedLoadsNothingAndDisconnectsQuietly) {
  EXPECT_EQ(load(), std::nullopt);
  EXPECT_EQ(SyncConfig::method_in_force(db_).value(), std::nullopt);
  ASSERT_TRUE(SyncConfig::disconnect(dir_.path(), db_));
  EXPECT_EQ(load(), std::nullopt);
}

TEST_F(SavedConfig, EachSaveIsOneGenerationFolderAndTheSameOneAgainMakesNone) {
  const auto first = own_relay();
  save(first);
  const auto gen = row("config_gen");
  ASSERT_TRUE(gen);
  EXPECT_TRUE(qarn_core::is_ulid(*gen));
  EXPECT_EQ(generations(), std::vector<std::string>{*gen});
  const auto folder = dir_ / "sync" / *gen;
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "keys/sync.key"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "secrets/sync-device-token.secret"));
  EXPECT_EQ(load(), first);
  EXPECT_EQ(row("enabled"), "1");
  EXPECT_EQ(row("device_id"), "D1");
  EXPECT_EQ(row("method"), "self_hosted");
  EXPECT_EQ(SyncConfig::method_in_force(db_).value(), SyncMethod::self_hosted);

  // The same configuration again only turns sync on again.
  delete_row("enabled");
  save(first);
  EXPECT_EQ(row("config_gen"), gen);
  EXPECT_EQ(generations(), std::vector<std::string>{*gen});
  EXPECT_EQ(row("enabled"), "1");

  auto other = own_relay();
  other.token = Token("T2");
  save(other);
  const auto next = row("config_gen");
  ASSERT_TRUE(next);
  EXPECT_NE(next, gen);
  EXPECT_EQ(generations(), std::vector<std::string>{*next});
  EXPECT_EQ(load(), other);
}

TEST_F(SavedConfig, ChecksSayWhatIsWrongInTheirOrder) {
  const std::string blank_id = "D 1";
  struct Case {
    SyncConfig config;
    std::string expected;
  };
  auto with = [](auto change) {
    auto config = own_relay();
    change(config);
    return config;
  };
  const std::vector<Case> cases = {
      {with([](SyncConfig& c) { c.device_id = std::string(64, 'x'); }), "saved"},
      {with([](SyncConfig& c) { c.device_id = std::string(65, 'x'); }), "The sync device id is not usable."},
      {with([&](SyncConfig& c) { c.device_id = blank_id; }), "The sync device id is not usable."},
      {with([](SyncConfig& c) { c.device_id = ""; }), "The sync device id is not usable."},
      {with([](SyncConfig& c) { c.token = Token(); }), "The sync device token is empty."},
      {with([](SyncConfig& c) { c.relay_url = "http://relay.example.com"; }),
       "The sync server address must start with https://."},
      {with([](SyncConfig& c) { c.domain = std::string(200, 'd'); }), "saved"},
      {with([](SyncConfig& c) { c.domain = std::string(201, 'd'); }),
       "The saved sync settings are not usable. Connect this device again."},
      {with([](SyncConfig& c) { c.domain = "a\tb"; }),
       "The saved sync settings are not usable. Connect this device again."},
      {with([](SyncConfig& c) { c.domain = ""; }),
       "The saved sync settings are not usable. Connect this device again."},
      {with([](SyncConfig& c) { c.method = SyncMethod::folder, c.relay_url = "Sync/Orvek"; }),
       "The sync folder must be a full path to a folder."},
      {with([](SyncConfig& c) { c.method = SyncMethod::folder, c.relay_url = std::string("/sync\0x", 7); }),
       "The sync folder must be a full path to a folder."},
      {with([](SyncConfig& c) { c.method = SyncMethod::folder, c.relay_url = "/home/u/Drive/Orvek"; }), "saved"},
  };
  for (const auto& c : cases) {
    auto checked = c.config.check();
    EXPECT_EQ(checked ? "saved" : checked.error().message(), c.expected) << c.config.device_id;
    if (!checked) {
      EXPECT_EQ(save_error(c.config), c.expected);
      EXPECT_EQ(row("config_gen"), std::nullopt);
    }
  }
}

TEST_F(SavedConfig, DamagedRowsAndMissingSecretsEachHaveTheirSentence) {
  save(own_relay());
  const auto gen = *row("config_gen");
  std::string lower = qarn_support::ascii_lower(gen);

  set_row("config_gen", lower);
  EXPECT_EQ(load_error(), "The saved sync settings are damaged. Pair this device again.");
  set_row("config_gen", "../" + gen);
  EXPECT_EQ(load_error(), "The saved sync settings are damaged. Pair this device again.");
  set_row("config_gen", gen);

  set_row("method", "carrier-pigeon");
  EXPECT_EQ(load_error(), "The saved sync settings were made by a newer version of the app. Update the app.");
  delete_row("method");
  EXPECT_EQ(load()->method, SyncMethod::self_hosted);

  std::filesystem::remove(dir_ / "sync" / gen / "keys/sync.key");
  EXPECT_EQ(load_error(), "The sync key is missing. Pair this device again.");
  std::filesystem::remove(dir_ / "sync" / gen / "secrets/sync-device-token.secret");
  EXPECT_EQ(load_error(), "The sync device token is missing. Pair this device again.");
  delete_row("device_id");
  EXPECT_EQ(load_error(), "The sync device id is missing.");
  // Reading never makes a key.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "sync" / gen / "keys/sync.key"));
}

TEST_F(SavedConfig, TheLayoutBeforeGenerationFoldersLoadsAndMovesAtTheNextSave) {
  const auto earlier = own_relay();
  ASSERT_TRUE(qarn_core::secrets::set(dir_.path(), "sync-device-token", "T1"));
  ASSERT_TRUE(qarn_core::KeyStore(dir_.path()).replace(qarn_core::KeyKind::Sync, earlier.key.bytes()));
  ASSERT_TRUE(db_.with_tx([](qarn_core::Conn& conn) { return outbox::enable_in(conn, "D1"); }));
  set_row("relay_url", "https://relay.example.com");
  set_row("pull_after", "41");
  EXPECT_EQ(load(), earlier);

  // No identity rows yet: the address and the key in force stand in, so the
  // position stays.
  save(earlier);
  EXPECT_EQ(generations(), std::vector<std::string>{*row("config_gen")});
  EXPECT_EQ(load(), earlier);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "secrets/sync-device-token.secret"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "keys/sync.key"));
  EXPECT_EQ(row("pull_after"), "41");
  EXPECT_EQ(row("cursor_relay"), "https://relay.example.com");
  EXPECT_EQ(row("cursor_key"), config::key_tag(earlier.key));
}

TEST_F(SavedConfig, ANewLogForgetsThePositionAndSendsEveryRowAgain) {
  shell("INSERT INTO people (id, name, color_idx) VALUES ('01J5ZQ8Y3W2M4N6P7R8S9T0A04', 'Ada', 1);");
  save(hosted("D1", 1, "d1"));
  ASSERT_TRUE(outbox::stamp_all(db_));
  ASSERT_EQ(dirty_count(), "0\n");
  set_row("pull_after", "17");
  shell("INSERT INTO sync_parked (op_id, hlc, op, parked_at) VALUES ('o', 'h', '{}', 1);");

  // Another hosted account on the same service and key: same address and
  // key, another domain.
  save(hosted("D1", 1, "d2"));
  EXPECT_EQ(row("pull_after"), std::nullopt);
  EXPECT_EQ(shell("SELECT COUNT(*) FROM sync_parked;"), "0\n");
  EXPECT_NE(dirty_count(), "0\n");
  EXPECT_EQ(row("cursor_relay"), "cloud:https://sync.example.com#d2");

  // Another device id in the same log: the position stays.
  set_row("pull_after", "18");
  save(hosted("D3", 1, "d2"));
  EXPECT_EQ(row("pull_after"), "18");

  // Without a domain the row goes.
  save(hosted("D1", 1, std::nullopt));
  EXPECT_EQ(row("domain"), std::nullopt);
  EXPECT_EQ(load()->domain, std::nullopt);
}

TEST_F(SavedConfig, TheRecoveryCodeGoesAlongOnlyUnderTheSameKey) {
  save(hosted("D1", 1, "d1"));
  const auto first_dir = dir_ / "sync" / *row("config_gen");
  ASSERT_TRUE(qarn_core::secrets::set(first_dir, "sync-recovery-code", "one two three four five six seven eight"));

  save(hosted("D2", 1, "d1"));
  auto carried = qarn_core::secrets::get(dir_ / "sync" / *row("config_gen"), "sync-recovery-code");
  ASSERT_TRUE(carried && *carried);
  EXPECT_EQ((*carried)->text(), "one two three four five six seven eight");

  save(hosted("D2", 2, "d1"));
  auto dropped = qarn_core::secrets::get(dir_ / "sync" / *row("config_gen"), "sync-recovery-code");
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(*dropped);
}

TEST_F(SavedConfig, FormerDeviceIdsKeepTheNewestWithoutTheCurrentOne) {
  save(own_relay("D1"));
  save(own_relay("D2"));
  save(own_relay("D1"));
  EXPECT_EQ(row("former_devices"), R"(["D2"])");

  set_row("former_devices", "not json");
  ASSERT_TRUE(db_.with_tx([](qarn_core::Conn& conn) -> Result<void> {
    for (int i = 0; i < 40; ++i) {
      QARN_CHECK(config::note_former_device_in(conn, "N" + std::to_string(i)));
      QARN_CHECK(outbox::state_set(conn, "device_id", "N" + std::to_string(i)));
    }
    return {};
  }));
  const auto ids = nlohmann::json::parse(*row("former_devices"));
  ASSERT_EQ(ids.size(), 32u);
  EXPECT_EQ(ids.front(), "N7");
  EXPECT_EQ(ids.back(), "N38");
}

TEST_F(SavedConfig, DisconnectKeepsThisDevicesOwnRowsAndMayBeRepeated) {
  save(own_relay("D1"));
  save(own_relay("D2"));
  EXPECT_EQ(SyncConfig::set_device_name(db_, "  Studio Mac  ").value(), "Studio Mac");
  set_row("pull_after", "9");
  for (int round = 0; round < 2; ++round) ASSERT_TRUE(SyncConfig::disconnect(dir_.path(), db_));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "sync"));
  for (auto key : {"relay_url", "config_gen", "method", "domain", "cursor_relay", "cursor_key", "pull_after"})
    EXPECT_EQ(row(key), std::nullopt) << key;
  EXPECT_EQ(row("device_id"), "D2");
  EXPECT_EQ(row("enabled"), "1");
  EXPECT_EQ(row("former_devices"), R"(["D1"])");
  EXPECT_EQ(SyncConfig::device_name(db_).value(), "Studio Mac");
  EXPECT_EQ(load(), std::nullopt);
}

TEST_F(SavedConfig, DeviceNamesAreTrimmedAndBounded) {
  const std::string sixty_four(64, 'n');
  struct Case {
    std::string typed;
    std::optional<std::string> stored;
  };
  const std::vector<Case> cases = {
      {"  " + sixty_four + "\t", sixty_four},
      {sixty_four + "n", std::nullopt},
      {"   ", std::nullopt},
      {"Kitchen\nLaptop", std::nullopt},
      {"Büro-Rechner", "Büro-Rechner"},
  };
  for (const auto& c : cases) {
    auto checked = config::check_device_name(c.typed);
    if (c.stored) {
      ASSERT_TRUE(checked) << c.typed;
      EXPECT_EQ(*checked, *c.stored);
    } else {
      ASSERT_FALSE(checked) << c.typed;
      EXPECT_EQ(checked.error().message(), "A device name must be 1 to 64 characters.");
    }
  }
  EXPECT_EQ(SyncConfig::device_name(db_).value(), std::nullopt);
  ASSERT_FALSE(SyncConfig::set_device_name(db_, " "));
  EXPECT_EQ(SyncConfig::device_name(db_).value(), std::nullopt);
}

TEST_F(SavedConfig, AFirstDeviceKeepsAStoredSelfHostedKey) {
  auto fresh = SyncConfig::first_device(dir_.path(), db_, " https://Relay.example.com/ ", " D1 ", Token("T1"));
  ASSERT_TRUE(fresh) << fresh.error().message();
  EXPECT_EQ(fresh->relay_url, "https://relay.example.com");
  EXPECT_EQ(fresh->device_id, "D1");
  EXPECT_EQ(fresh->domain, std::nullopt);
  // Nothing saved yet: the data folder's own key, made now.
  auto own_key = qarn_core::KeyStore(dir_.path()).load(qarn_core::KeyKind::Sync);
  ASSERT_TRUE(own_key && *own_key);
  EXPECT_EQ(fresh->key, **own_key);

  save(own_relay("D1", 5));
  auto again = SyncConfig::first_device(dir_.path(), db_, "https://relay.example.com", "D9", Token("T9"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->key, key_of(5));

  save(hosted("D1", 6, "d"));
  auto after_hosted = SyncConfig::first_device(dir_.path(), db_, "https://relay.example.com", "D9", Token("T9"));
  ASSERT_TRUE(after_hosted);
  EXPECT_FALSE(after_hosted->key == key_of(6));

  auto refused = SyncConfig::first_device(dir_.path(), db_, "ftp://relay", "D9", Token("T9"));
  ASSERT_FALSE(refused);
  auto no_token = SyncConfig::first_device(dir_.path(), db_, "https://relay.example.com", "D9", Token());
  ASSERT_FALSE(no_token);
  EXPECT_EQ(no_token.error().message(), "The sync device token is empty.");
}

TEST_F(SavedConfig, AReplacedLogStartsOverUnderTheSameConfiguration) {
  shell("INSERT INTO people (id, name, color_idx) VALUES ('01J5ZQ8Y3W2M4N6P7R8S9T0A04', 'Ada', 1);");
  save(own_relay());
  ASSERT_TRUE(outbox::stamp_all(db_));
  set_row("pull_after", "33");
  set_row("unreadable:D7", "30");
  set_row("key_read", "1");
  const auto stamp = SyncConfig::stamp(db_).value();
  ASSERT_TRUE(db_.with_tx([](qarn_core::Conn& conn) { return config::the_log_was_replaced_in(conn); }));
  EXPECT_EQ(row("pull_after"), std::nullopt);
  EXPECT_EQ(row("unreadable:D7"), std::nullopt);
  EXPECT_EQ(row("key_read"), std::nullopt);
  EXPECT_NE(dirty_count(), "0\n");
  EXPECT_EQ(SyncConfig::stamp(db_).value(), stamp);
  EXPECT_EQ(load(), own_relay());
}

TEST(ConfigLogIdentity, NamesAndKeyTagsTellLogsApart) {
  EXPECT_EQ(own_relay().log_name(), "https://relay.example.com");
  auto with_domain = own_relay();
  with_domain.domain = "team";
  EXPECT_EQ(with_domain.log_name(), "self_hosted:https://relay.example.com#team");
  EXPECT_EQ(hosted("D1", 1, std::nullopt).log_name(), "cloud:https://sync.example.com#");
  const auto tag = config::key_tag(key_of(1));
  EXPECT_EQ(tag.size(), 32u);
  EXPECT_TRUE(std::ranges::all_of(tag, [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }));
  EXPECT_EQ(tag, config::key_tag(key_of(1)));
  EXPECT_NE(tag, config::key_tag(key_of(2)));
}

TEST(ConfigStampRule, EnabledIsNotPartOfTheComparison) {
  ConfigStamp a{.relay_url = "https://r", .enabled = true};
  ConfigStamp b{.relay_url = "https://r", .enabled = false};
  EXPECT_EQ(a, b);
  b.domain = "";
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace qarn_sync::config_test
