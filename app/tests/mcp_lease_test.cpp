#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "corvane/sync/mcp_lease.hpp"
#include "corvane/sync/sync_connectors.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/runtime/lease.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "relay/test_relay.hpp"
#include "temp_dir.hpp"

namespace corvane::mcp::mcp_lease_test {
namespace {

using std::chrono::seconds;

// A library whose saved sync configuration the test changes while a
// ConfigLease follows it.
class FollowedConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = qarn_core::Db::open(dir_ / "corvane.db");
    ASSERT_TRUE(opened) << opened.error().debug();
    db_ = std::make_shared<qarn_core::Db>(std::move(*opened));
  }

  void exec(std::string_view sql) {
    auto done = db_->with_conn([&](qarn_core::Conn& conn) { return conn.exec_script(sql); });
    ASSERT_TRUE(done) << done.error().debug();
  }

  // The lease as the agent server starts it: stamp and first lease read now.
  std::shared_ptr<ConfigLease> started() {
    TransportOpener open = transports(sync::app_connectors(db_, dir_.path()));
    auto stamp = qarn_sync::SyncConfig::stamp(*db_);
    EXPECT_TRUE(stamp);
    auto first = lease_for(dir_.path(), db_, open);
    return std::make_shared<ConfigLease>(dir_.path(), db_, std::move(open), stamp.value_or(qarn_sync::ConfigStamp{}),
                                         std::move(first));
  }

  static std::string claimed(ConfigLease& lease) {
    auto granted = qarn_core::block_on(lease.claim("J1", seconds(2100)));
    if (!granted) return granted.error().text();
    return *granted ? "granted" : "refused";
  }

  qarn_test::TempDir dir_;
  std::shared_ptr<qarn_core::Db> db_;
};

TEST_F(FollowedConfig, AConfigurationSavedWhileServingRefusesClaimsAndSaysSoOnce) {
  auto lease = started();
  EXPECT_EQ(claimed(*lease), "granted");

  exec("INSERT INTO sync_state (key, value) VALUES ('method', 'relay'), ('relay_url', 'https://relay.example')");
  ::testing::internal::CaptureStderr();
  const std::string first = claimed(*lease);
  const std::string second = claimed(*lease);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(first, "Sync is set up but not working, so hand-offs wait. Open Settings, Sync.");
  EXPECT_EQ(second, first);
  EXPECT_EQ(err, "Sync is set up but not working, so hand-offs wait. Open Settings, Sync.\n");
  // Finishing uses the lease in force: the other devices cannot hear.
  EXPECT_EQ(qarn_core::block_on(lease->publish("J1")), false);

  exec("DELETE FROM sync_state");
  EXPECT_EQ(claimed(*lease), "granted");
  EXPECT_EQ(qarn_core::block_on(lease->publish("J1")), true);
}

TEST_F(FollowedConfig, AStampThatCannotBeReadFailsTheClaimAndKeepsTheLease) {
  exec("INSERT INTO sync_state (key, value) VALUES ('method', 'folder'), ('relay_url', '/home/u/Orvek')");
  ::testing::internal::CaptureStderr();
  auto lease = started();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Sync is set up but not working, so hand-offs wait. Open Settings, Sync.\n");

  exec("ALTER TABLE sync_state RENAME TO sync_state_gone");
  const std::string failed = claimed(*lease);
  EXPECT_NE(failed.find("sync_state"), std::string::npos) << failed;
  exec("ALTER TABLE sync_state_gone RENAME TO sync_state");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(claimed(*lease), "Sync is set up but not working, so hand-offs wait. Open Settings, Sync.");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(FollowedConfig, ASavedRelayIsAskedThroughAClientBesideTheDesktopPrograms) {
  qarn_test::TempDir relay_dir;
  auto relay = qarn_test::TestRelay::start_plain(relay_dir.path());
  ASSERT_TRUE(relay) << relay.error();
  auto laptop = (*relay)->add_device("laptop");
  auto desk = (*relay)->add_device("desk");
  std::array<std::uint8_t, qarn_core::kKeyBytes> key{};
  key.fill(2);
  auto save = [&](const qarn_test::RelayDevice& device) {
    auto config = qarn_sync::SyncConfig::self_hosted((*relay)->url(), device.id, qarn_sync::Token(device.token),
                                                     qarn_core::Key(key));
    auto saved = config.save(dir_.path(), *db_);
    ASSERT_TRUE(saved) << saved.error().message();
  };
  auto claimers = [&] {
    std::vector<std::string> out;
    for (const auto& request : (*relay)->requests())
      if (request.target.starts_with("/v1/leases/")) out.push_back(request.authorization.value_or(""));
    return out;
  };

  auto claimed_job = [](ConfigLease& lease) {
    auto granted = qarn_core::block_on(lease.claim("01J5ZQ8Y3W2M4N6P7R8S9T0M01", seconds(60)));
    if (!granted) return granted.error().text();
    return std::string(*granted ? "granted" : "refused");
  };

  save(laptop);
  auto lease = started();
  EXPECT_EQ(claimed_job(*lease), "granted");
  // The desktop program switched the settings: the next claim asks as the
  // new device, which finds the job held.
  save(desk);
  EXPECT_EQ(claimed_job(*lease), "refused");
  EXPECT_EQ(claimers(), (std::vector<std::string>{"Bearer " + laptop.token, "Bearer " + desk.token}));
}

}  // namespace
}  // namespace corvane::mcp::mcp_lease_test
