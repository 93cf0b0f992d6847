// The set-up commands' works: the pairing file's name and write, the checks
// of a pairing path and code, the sentences of a server set-up, and three
// devices brought into one group on the test relay: one set up by hand, one
// invited with a set-up string, one added with a pairing file.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>

#include "app_test_support.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "corvane/sync/sync_setup.hpp"
#include "qarn_sync/invite.hpp"
#include "qarn_sync/pairing.hpp"
#include "qarn_sync/relay_api.hpp"
#include "relay/test_relay.hpp"
#include "run_within.hpp"

namespace corvane::commands::sync {
namespace sync_setup_test {

using corvane::testing::TempDir;
namespace fs = std::filesystem;

template <class T>
T finish_on_app(qarn_core::Awaitable<T> op) {
  return qarn_test::get_within(boost::asio::co_spawn(runtime::context(), std::move(op), boost::asio::use_future), "an operation on the program's run time");
}

// One device's library, data folder and sync handle.
struct SetupDevice {
  SetupDevice() {
    auto opened = qarn_core::Db::open(dir.path() / "corvane.db");
    EXPECT_TRUE(opened);
    db = std::make_shared<qarn_core::Db>(std::move(*opened));
    handle = SyncHandle::make(db, dir.path(), std::make_shared<SwitchLease>());
    handle->start_saved();
  }
  ~SetupDevice() { handle->stop(kQuitStopLimit); }
  std::optional<qarn_sync::SyncConfig> saved() {
    auto config = qarn_sync::SyncConfig::load(dir.path(), *db);
    EXPECT_TRUE(config) << config.error().message();
    return config ? std::move(*config) : std::nullopt;
  }
  std::vector<std::string> devices() {
    auto parts = handle->running_parts();
    EXPECT_TRUE(parts);
    if (!parts) return {};
    auto listed = qarn_core::block_on([&]() -> qarn_core::Awaitable<qarn_core::Result<std::vector<std::string>>> {
      qarn_sync::RelayApi api(parts->second, parts->first.token.text());
      auto listing = api.list_devices();
      auto devices = co_await std::move(listing);
      std::vector<std::string> ids;
      for (const auto& d : devices.value_or(std::vector<qarn_sync::DeviceInfo>{})) ids.push_back(d.device_id);
      co_return ids;
    }());
    return listed.value_or(std::vector<std::string>{});
  }
  TempDir dir;
  std::shared_ptr<qarn_core::Db> db;
  std::shared_ptr<SyncHandle> handle;
};

template <class T>
std::string said(const SaidOr<T>& result) {
  return result ? "ok" : result.error();
}

TEST(PairingFileName, TheExtensionIsAddedUnlessTheLastNameHasItInAnyCase) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/t/p", "/t/p.corvane-pair"},
      {"/t/p.txt", "/t/p.txt.corvane-pair"},
      {"/t/p.corvane-pair", "/t/p.corvane-pair"},
      {"/t/p.CORVANE-Pair", "/t/p.CORVANE-Pair"},
      {"/t/.corvane-pair", "/t/.corvane-pair.corvane-pair"},
      {"/t/p.corvane-pair.txt", "/t/p.corvane-pair.txt.corvane-pair"},
      {"/t/p.corvane-pairs", "/t/p.corvane-pairs.corvane-pair"},
  };
  for (const auto& [chosen, written] : cases) EXPECT_EQ(pairing_path(chosen).string(), written) << chosen;
}

// Reserved and written as adding a device does.
SaidOr<fs::path> reserve_and_write(const fs::path& chosen, std::span<const std::uint8_t> bytes) {
  auto place = reserve_pairing_place(chosen);
  if (!place) return std::unexpected(std::move(place.error()));
  return write_pairing_file(*place, bytes);
}

TEST(PairingFileWrite, OnlyTheNameThePanelConfirmedIsReplaced) {
  TempDir dir;
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  corvane::testing::put(dir.path() / "a.corvane-pair", "old");
  auto replaced = reserve_and_write(dir.path() / "a.corvane-pair", bytes);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(corvane::testing::file_text(*replaced), std::string("\1\2\3"));

  auto added = reserve_and_write(dir.path() / "p.txt", bytes);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, dir.path() / "p.txt.corvane-pair");
  EXPECT_EQ(corvane::testing::file_text(*added), std::string("\1\2\3"));

  // The panel confirmed "q", never "q.corvane-pair": that file stays.
  corvane::testing::put(dir.path() / "q.corvane-pair", "keep me");
  auto refused = reserve_pairing_place(dir.path() / "q");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kPairingNotSaved);
  EXPECT_EQ(corvane::testing::file_text(dir.path() / "q.corvane-pair"), "keep me");

  auto nowhere = reserve_and_write(dir.path() / "missing" / "p", bytes);
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), kPairingNotSaved);

  // A place given up leaves nothing behind.
  auto given_up = reserve_pairing_place(dir.path() / "r");
  ASSERT_TRUE(given_up) << given_up.error();
  EXPECT_TRUE(fs::exists(dir.path() / "r.corvane-pair"));
  release_pairing_place(*given_up);
  EXPECT_FALSE(fs::exists(dir.path() / "r.corvane-pair"));
}

TEST(PairWithAFile, PathsAndCodesThatCannotServeAreRefusedBeforeAnythingChanges) {
  SetupDevice device;
  const fs::path folder = device.dir.path();
  fs::create_directory(folder / "dir.corvane-pair");
  corvane::testing::put(folder / "big.corvane-pair", std::string(65'537, 'x'));
  const std::string code = "acid-acorn-acre-acts-afar-affix";
  const std::vector<std::tuple<std::string, std::string, std::string_view>> cases = {
      {"p.corvane-pair", code, kChoosePairingFile},
      {(folder / "p.txt").string(), code, kChoosePairingFile},
      {(folder / ".corvane-pair").string(), code, kChoosePairingFile},
      {(folder / "p.corvane-pair").string(), "   ", kEnterCode},
      {(folder / "p.corvane-pair").string(), code, kPairingNotFound},
      {(folder / "dir.corvane-pair").string(), code, kPairingNotFound},
      {(folder / "big.corvane-pair").string(), code, kNotAPairingFile},
  };
  for (const auto& [path, typed, sentence] : cases) EXPECT_EQ(said(pair(*device.handle, path, typed)), sentence) << path;
  EXPECT_EQ(device.saved(), std::nullopt);
}

TEST(SetUpByHand, EmptyFieldsAndAnAddressThatIsNotHttpsAreRefused) {
  SetupDevice device;
  EXPECT_EQ(said(set_up(*device.handle, "   ", "", "")), kEnterAddress);
  EXPECT_EQ(said(set_up(*device.handle, "https://r.example", " ", "")), kEnterDeviceId);
  EXPECT_EQ(said(set_up(*device.handle, "https://r.example", "d", "\n")), kEnterToken);
  EXPECT_EQ(said(set_up(*device.handle, "ftp://x", "d", "t")), "The sync server address must start with https://.");
  EXPECT_EQ(said(connect_string(*device.handle, "orvek-sync:2:x")),
            "This set-up string is from a newer version of Orvek. Update the app, then paste it again.");
  EXPECT_EQ(device.saved(), std::nullopt);
}

TEST(JoiningAGroup, ByHandByInviteAndByPairingFileEveryDeviceEndsWithTheGroupsKey) {
  TempDir relay_dir;
  auto relay = qarn_test::TestRelay::start_plain(relay_dir.path());
  ASSERT_TRUE(relay) << relay.error();
  const auto first = (*relay)->add_device("Desk");

  SetupDevice a;
  const auto a_status = set_up(*a.handle, (*relay)->url(), first.id, "  " + first.token + " ");
  ASSERT_EQ(said(a_status), "ok");
  EXPECT_TRUE(a_status->configured);
  EXPECT_EQ(a_status->relay_url, (*relay)->url());
  EXPECT_EQ(a_status->device_id, first.id);
  const auto a_config = a.saved();
  ASSERT_TRUE(a_config);
  EXPECT_EQ(a_config->token.text(), first.token);

  // B joins with an invite made through A's running sync.
  auto parts = a.handle->running_parts();
  ASSERT_TRUE(parts);
  auto made = finish_on_app(qarn_sync::invite::create(qarn_sync::RelayApi(parts->second, parts->first.token.text()),
                                                      parts->first, "Laptop 2"));
  ASSERT_TRUE(made) << made.error().message();
  SetupDevice b;
  ASSERT_EQ(said(connect_string(*b.handle, made->text)), "ok");
  const auto b_config = b.saved();
  ASSERT_TRUE(b_config);
  EXPECT_TRUE(b_config->key == a_config->key);
  EXPECT_NE(b_config->device_id, a_config->device_id);
  EXPECT_NE(b.handle->running_parts(), std::nullopt);

  // C joins with a pairing file that A wrote; a wrong code changes nothing.
  auto added = finish_on_app(add_device_to(a.handle, " Laptop 3 ", (a.dir.path() / "p.txt").string()));
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->path, (a.dir.path() / "p.txt.corvane-pair").string());
  const std::string wrong = "acid-acorn-acre-acts-afar-affix";
  ASSERT_NE(added->code, wrong);
  EXPECT_EQ(said(pair(*b.handle, added->path, wrong)), qarn_sync::pairing::kCodeDoesNotMatch);
  EXPECT_EQ(b.saved(), b_config);
  SetupDevice c;
  const auto c_status = pair(*c.handle, " " + added->path + "\n", added->code);
  ASSERT_EQ(said(c_status), "ok");
  const auto c_config = c.saved();
  ASSERT_TRUE(c_config);
  EXPECT_TRUE(c_status->configured);
  EXPECT_EQ(c_status->device_id, c_config->device_id);
  EXPECT_TRUE(c_config->key == a_config->key);

  // A removes C; B's list no longer has it.
  const auto listed = b.devices();
  EXPECT_NE(std::find(listed.begin(), listed.end(), c_config->device_id), listed.end());
  qarn_sync::RelayApi a_api(parts->second, parts->first.token.text());
  auto removed = finish_on_app(a_api.remove_device(c_config->device_id));
  ASSERT_TRUE(removed) << removed.error().message();
  const auto after = b.devices();
  EXPECT_EQ(std::find(after.begin(), after.end(), c_config->device_id), after.end());
}

TEST(AddingADevice, ANameTakenOrARefusedRegistrationLeavesTheServersDevicesAsTheyWere) {
  TempDir relay_dir;
  auto relay = qarn_test::TestRelay::start_plain(relay_dir.path());
  ASSERT_TRUE(relay) << relay.error();
  const auto first = (*relay)->add_device("Desk");
  SetupDevice a;
  ASSERT_EQ(said(set_up(*a.handle, (*relay)->url(), first.id, first.token)), "ok");
  const auto before = a.devices();
  ASSERT_EQ(before.size(), 1u);
  const auto registrations = [&] {
    int posts = 0;
    for (const auto& request : (*relay)->requests())
      posts += request.method == "POST" && request.target == "/v1/devices";
    return posts;
  };

  // Twice into a name another file has: the panel never offered to replace it.
  const fs::path taken = a.dir.path() / "x.corvane-pair";
  corvane::testing::put(taken, "keep me");
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto added = finish_on_app(add_device_to(a.handle, "X", (a.dir.path() / "x").string()));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), kPairingNotSaved);
  }
  EXPECT_EQ(registrations(), 0);
  EXPECT_EQ(a.devices(), before);
  EXPECT_EQ(corvane::testing::file_text(taken), "keep me");

  // A registration the server refuses gives the name back.
  (*relay)->fail({.method = "POST", .path_prefix = "/v1/devices", .status = 403, .body = "{}"});
  auto refused = finish_on_app(add_device_to(a.handle, "Y", (a.dir.path() / "y").string()));
  ASSERT_FALSE(refused);
  EXPECT_FALSE(fs::exists(a.dir.path() / "y.corvane-pair"));
  EXPECT_EQ(a.devices(), before);
}

}  // namespace sync_setup_test
}  // namespace corvane::commands::sync
