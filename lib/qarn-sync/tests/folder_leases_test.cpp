#include <gtest/gtest.h>

#include "folder_relay_fixture.hpp"

namespace qarn_sync::folder_leases_test {
namespace {

using namespace folder_relay_fixture;

folder::FolderRelay lease_relay(const FolderGroup& group, std::size_t who, std::string executor,
                                std::string job_executor) {
  auto options = group.options(who, std::move(executor));
  options.job_executor = std::make_shared<const std::function<std::optional<std::string>(const std::string&)>>(
      [job_executor](const std::string&) -> std::optional<std::string> { return job_executor; });
  return group.relay(who, std::move(options));
}

std::uint16_t lease_status(folder::FolderRelay& relay, const std::string& job, std::string_view action) {
  auto answered = send(relay, Method::Post, "/v1/leases/" + job + "/" + std::string(action));
  EXPECT_TRUE(answered) << answer(answered);
  return answered ? answered->status : 0;
}

TEST(FolderLeases, TheFirstDeviceRunningTheExecutorGetsTheJob) {
  FolderGroup group;
  auto x = lease_relay(group, 0, "laptop", "laptop");
  auto y = lease_relay(group, 1, "laptop", "laptop");
  auto z = lease_relay(group, 2, "brumvel", "laptop");
  for (auto* relay : {&x, &y, &z}) ASSERT_TRUE(send(*relay, Method::Post, "/v1/devices"));
  const std::string job = qarn_core::new_id();
  for (auto action : {"claim", "renew"}) {
    EXPECT_EQ(lease_status(x, job, action), 200) << action;
    EXPECT_EQ(lease_status(y, job, action), 409) << action;
    EXPECT_EQ(lease_status(z, job, action), 409) << action;
  }
  EXPECT_EQ(answer(send(y, Method::Post, "/v1/leases/" + job + "/release")), R"(200 {"granted":true})");

  ASSERT_EQ(send(y, Method::Delete, "/v1/devices/" + group.ids[0])->status, 200);
  EXPECT_EQ(lease_status(y, job, "claim"), 200);
  EXPECT_EQ(lease_status(x, job, "claim"), 409) << "a removed device runs no jobs";
  EXPECT_EQ(lease_status(x, job, "release"), 200);

  // A device file that cannot be read and sorts before Y might be the first.
  std::ofstream(group.root / "devices" / "00000000000000000000000000.json") << "{not sealed";
  EXPECT_EQ(lease_status(y, job, "claim"), 409);
}

TEST(FolderLeases, RequestShapes) {
  FolderGroup group;
  auto x = lease_relay(group, 0, "laptop", "laptop");
  const std::string job = qarn_core::new_id();
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"/v1/leases/" + job.substr(1) + "/claim", R"(400 {"error":"bad job id"})"},
      {"/v1/leases/8" + job.substr(1) + "/claim", R"(400 {"error":"bad job id"})"},
      {"/v1/leases/" + job + "/Claim", R"(404 {"error":"no such route"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(send(x, Method::Post, c.path)), c.expected) << c.path;

  auto brumvel_job = lease_relay(group, 0, "laptop", "BRUMVEL");
  EXPECT_EQ(lease_status(brumvel_job, job, "claim"), 409);
  auto brumvel = lease_relay(group, 1, "brumvel", "BRUMVEL");
  EXPECT_EQ(lease_status(brumvel, job, "claim"), 200);
}

TEST(FolderWriteLock, WaitsForAnotherProcessWithinABound) {
  FolderGroup group;
  auto x = group.relay(0);
  auto& inner = *x.inner();
  inner.lock_wait_limit = std::chrono::milliseconds(400);
  const auto lock_file = group.data[0] / ("folder-" + group.group + "-" + group.ids[0] + ".lock");
  {
    auto first = inner.write_lock();
    ASSERT_TRUE(first && first->has_value());
  }
  ASSERT_TRUE(fs::exists(lock_file));

  OtherHolder holder(lock_file);
  auto blocked = inner.write_lock();
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "Orvek could not write to the sync folder. Sync tries again on its own.");

  inner.lock_wait_limit = std::chrono::seconds(30);
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.let_go();
  });
  auto got = inner.write_lock();
  later.join();
  EXPECT_TRUE(got && got->has_value());
}

TEST(FolderWriteLock, NoLocalFolderTakesNoLock) {
  FolderGroup group;
  auto options = group.options(0);
  options.local_dir.reset();
  auto x = group.relay(0, std::move(options));
  auto lock = x.inner()->write_lock();
  ASSERT_TRUE(lock);
  EXPECT_FALSE(lock->has_value());
}

}  // namespace
}  // namespace qarn_sync::folder_leases_test
