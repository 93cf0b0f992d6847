// The relay's hand-off job lease on the loopback test relay: claims and
// renewals are the relay's answers, a refused release is no failure, a
// replaced configuration stops claims before any request, and publishing or
// catching up is one push or pull of the client.
#include <fmt/core.h>

#include "client_devices.hpp"
#include "qarn_sync/lease.hpp"

namespace qarn_sync::client::testing {
namespace {

using std::chrono::seconds;

constexpr std::string_view kLeasedJob = "01J5ZQ8Y3W2M4N6P7R8S9T0E11";

class RelayLeaseTest : public RelayDevices {
 protected:
  template <class T>
  qarn_core::Result<T> run(qarn_core::Awaitable<qarn_core::Result<T>> op) {
    return drive(io_, std::move(op));
  }
  static void exec(Device& device, const std::string& sql) {
    auto done = device.db->with_conn([&](qarn_core::Conn& conn) { return conn.exec_script(sql); });
    ASSERT_TRUE(done) << done.error().debug();
  }
  static std::string job_sql(std::string_view id, std::string_view state) {
    return fmt::format(
        "INSERT INTO handoff_jobs (id, kind, executor, state, dedup_key) VALUES ('{}', 'handoff', 'laptop', '{}', "
        "'brief:{}');",
        id, state, id);
  }
};

TEST_F(RelayLeaseTest, TheRelayDecidesClaimsAndARefusedReleaseIsNoFailure) {
  auto& a = join("a");
  auto& b = join("b");
  lease::RelayLease mine(a.client);
  lease::RelayLease theirs(b.client);

  EXPECT_EQ(run(mine.claim(std::string(kLeasedJob), seconds(60))), true);
  EXPECT_EQ(run(theirs.claim(std::string(kLeasedJob), seconds(60))), false);
  EXPECT_EQ(run(mine.renew(std::string(kLeasedJob), seconds(90))), true);
  EXPECT_EQ(run(theirs.renew(std::string(kLeasedJob), seconds(90))), false);
  EXPECT_TRUE(run(theirs.release(std::string(kLeasedJob))));
  EXPECT_TRUE(run(mine.release(std::string(kLeasedJob))));
  EXPECT_EQ(run(theirs.claim(std::string(kLeasedJob), seconds(60))), true);

  auto claims = requests_to("POST", fmt::format("/v1/leases/{}/claim", kLeasedJob));
  ASSERT_EQ(claims.size(), 3u);
  EXPECT_EQ(claims[0].body, R"({"ttl_s":60})");
  EXPECT_EQ(requests_to("POST", fmt::format("/v1/leases/{}/release", kLeasedJob))[0].body, "");
}

TEST_F(RelayLeaseTest, AFailedRequestAndABadJobIdAreErrors) {
  auto& a = join("a");
  lease::RelayLease mine(a.client);
  relay_->fail({.method = "POST", .path_prefix = "/v1/leases/", .status = 500, .body = R"({"error":"down"})"});
  auto refused = run(mine.claim(std::string(kLeasedJob), seconds(60)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "the sync server refused the request (500): down");

  relay_->clear_requests();
  const std::string not_ulid = "a hand-off job id is not a ULID";
  auto claimed = run(mine.claim("not-a-job", seconds(60)));
  auto renewed = run(mine.renew("not-a-job", seconds(60)));
  auto released = run(mine.release("not-a-job"));
  ASSERT_FALSE(claimed);
  ASSERT_FALSE(renewed);
  ASSERT_FALSE(released);
  EXPECT_EQ(claimed.error().text(), not_ulid);
  EXPECT_EQ(renewed.error().text(), not_ulid);
  EXPECT_EQ(released.error().text(), not_ulid);
  EXPECT_TRUE(requests_to("POST", "/v1/leases/").empty());
}

TEST_F(RelayLeaseTest, AClaimAfterTheSettingsChangedSendsNothing) {
  auto& a = join("a");
  lease::RelayLease mine(a.client);
  auto other = SyncConfig::self_hosted(relay_->url(), "elsewhere", Token("other-token"), group_key(9));
  ASSERT_TRUE(other.save(a.dir.path(), *a.db));
  relay_->clear_requests();

  auto claimed = run(mine.claim(std::string(kLeasedJob), seconds(60)));
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error().text(), "The sync settings changed since this connection to the sync server was made.");
  EXPECT_TRUE(relay_->requests().empty());
}

TEST_F(RelayLeaseTest, PublishPushesOnceAndTellsWhetherTheJobLeftThisDevice) {
  auto& a = join("a");
  lease::RelayLease mine(a.client);
  // Nothing of the job is waiting: the push still runs.
  EXPECT_EQ(run(mine.publish(std::string(kLeasedJob))), true);

  exec(a, job_sql(kLeasedJob, "done"));
  relay_->clear_requests();
  EXPECT_EQ(run(mine.publish(std::string(kLeasedJob))), true);
  EXPECT_FALSE(requests_to("POST", "/v1/ops").empty());
  EXPECT_TRUE(a.client->status().last_sync_at.has_value());

  // A push the relay refuses fails the publish and is the client's last error.
  exec(a, fmt::format("UPDATE handoff_jobs SET state = 'failed' WHERE id = '{}';", kLeasedJob));
  relay_->fail({.method = "POST", .path_prefix = "/v1/ops", .status = 503, .body = R"({"error":"busy"})"});
  auto failed = run(mine.publish(std::string(kLeasedJob)));
  ASSERT_FALSE(failed);
  EXPECT_EQ(a.client->status().error, failed.error().text());
  // Its change still waits, so once the relay takes it the job has left.
  EXPECT_EQ(run(mine.publish(std::string(kLeasedJob))), true);
}

TEST_F(RelayLeaseTest, CatchUpPullsOnceWithoutWaiting) {
  auto& a = join("a");
  auto& b = join("b");
  exec(b, job_sql(kLeasedJob, "claimed"));
  lease::RelayLease theirs(b.client);
  ASSERT_EQ(run(theirs.publish(std::string(kLeasedJob))), true);

  lease::RelayLease mine(a.client);
  relay_->clear_requests();
  EXPECT_TRUE(run(mine.catch_up()));
  auto pulls = requests_to("GET", "/v1/ops");
  ASSERT_FALSE(pulls.empty());
  EXPECT_NE(pulls[0].target.find("wait=0"), std::string::npos) << pulls[0].target;
  EXPECT_EQ(a.shell(fmt::format("SELECT state FROM handoff_jobs WHERE id = '{}';", kLeasedJob)), "claimed\n");
}

}  // namespace
}  // namespace qarn_sync::client::testing
