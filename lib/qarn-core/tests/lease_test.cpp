#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "qarn_core/runtime/lease.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "run_within.hpp"

namespace qarn_core {
namespace {

using namespace std::chrono_literals;
using repo::HandoffState;

// Passes every call on to another lease and notes which were made, so tests
// can tell what `release_after` did and did not call.
class RecordingLease final : public JobLease {
 public:
  explicit RecordingLease(std::shared_ptr<JobLease> inner) : inner_(std::move(inner)) {}

  Awaitable<Result<bool>> claim(std::string job_id, LeaseTime t) override {
    calls.push_back("claim");
    return inner_->claim(std::move(job_id), t);
  }
  Awaitable<Result<bool>> renew(std::string job_id, LeaseTime t) override {
    calls.push_back("renew");
    return inner_->renew(std::move(job_id), t);
  }
  Awaitable<Result<void>> release(std::string job_id) override {
    calls.push_back("release " + job_id);
    if (release_fails) return fail_later<void>();
    return inner_->release(std::move(job_id));
  }
  Awaitable<Result<bool>> publish(std::string job_id) override {
    calls.push_back("publish " + job_id);
    if (publish_fails) return fail_later<bool>();
    return inner_->publish(std::move(job_id));
  }

  std::vector<std::string> calls;
  bool publish_fails = false;
  bool release_fails = false;

 private:
  template <class T>
  static Awaitable<Result<T>> fail_later() {
    co_return fail(Error::sync("the sync server could not be reached: down"));
  }
  std::shared_ptr<JobLease> inner_;
};

const std::string kJob = "01JJOB0000000000000000000A";

TEST(JobLeases, LocalLeaseGrantsEveryLease) {
  LocalLease lease;
  for (LeaseTime time : {LeaseTime::zero(), LeaseTime(30s), LeaseTime(1ns)}) {
    for (const std::string& id : {kJob, std::string("not a ulid"), std::string()}) {
      EXPECT_EQ(block_on(lease.claim(id, time)), true);
      EXPECT_EQ(block_on(lease.renew(id, time)), true);
    }
  }
  EXPECT_TRUE(block_on(lease.release(kJob)));
  EXPECT_EQ(block_on(lease.publish(kJob)), true);
  EXPECT_TRUE(block_on(lease.catch_up()));
}

TEST(JobLeases, UnavailableLeaseRefusesClaimsWithTheSyncSentence) {
  UnavailableLease lease;
  for (auto refused : {block_on(lease.claim(kJob, 60s)), block_on(lease.renew(kJob, 60s))}) {
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(Error::Kind::Sync));
    EXPECT_EQ(refused.error().message(),
              "sync error: Sync is set up but not working, so hand-offs wait. Open Settings, Sync.");
  }
  EXPECT_EQ(block_on(lease.publish(kJob)), false);
  EXPECT_TRUE(block_on(lease.release(kJob)));
  EXPECT_TRUE(block_on(lease.catch_up()));
}

TEST(JobLeases, SyncNotWorkingRecognisesOnlyTheSyncRefusal) {
  auto refusal = block_on(UnavailableLease().claim(kJob, 1s)).error();
  EXPECT_EQ(sync_not_working(refusal), std::string(kSyncNotWorking));
  EXPECT_EQ(sync_not_working(Error::sync("Sync is set up but not working: relay gone")),
            "Sync is set up but not working: relay gone");
  EXPECT_EQ(sync_not_working(Error::sync("sync is set up but not working")), std::nullopt);
  EXPECT_EQ(sync_not_working(Error::sync("the sync server could not be reached: x")), std::nullopt);
  EXPECT_EQ(sync_not_working(Error::invalid(std::string(kSyncNotWorking))), std::nullopt);
}

TEST(JobLeases, ReleaseAfterPublishesEndedJobsBeforeReleasing) {
  struct Case {
    std::shared_ptr<JobLease> inner;
    HandoffState state;
    bool released;
    std::vector<std::string> calls;
  };
  auto local = std::make_shared<LocalLease>();
  auto unavailable = std::make_shared<UnavailableLease>();
  const std::string publish = "publish " + kJob;
  const std::string release = "release " + kJob;
  const std::vector<Case> cases = {
      {local, HandoffState::done, true, {publish, release}},
      {local, HandoffState::failed, true, {publish, release}},
      {local, HandoffState::cancelled, true, {publish, release}},
      {local, HandoffState::ready, true, {release}},
      {local, HandoffState::from_text("paused"), true, {release}},
      // The other devices have not heard that the job ended: keep the lease.
      {unavailable, HandoffState::done, false, {publish}},
      {unavailable, HandoffState::ready, true, {release}},
      {unavailable, HandoffState::claimed, true, {release}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state.text());
    auto lease = std::make_shared<RecordingLease>(c.inner);
    EXPECT_EQ(block_on(release_after(lease, kJob, c.state)), c.released);
    EXPECT_EQ(lease->calls, c.calls);
  }
}

TEST(JobLeases, ReleaseAfterPassesFailuresOnAndKeepsTheLeaseWhenPublishingFails) {
  auto lease = std::make_shared<RecordingLease>(std::make_shared<LocalLease>());
  lease->publish_fails = true;
  auto unpublished = block_on(release_after(lease, kJob, HandoffState::done));
  ASSERT_FALSE(unpublished);
  EXPECT_EQ(unpublished.error().text(), "the sync server could not be reached: down");
  EXPECT_EQ(lease->calls, std::vector<std::string>{"publish " + kJob});

  lease->release_fails = true;
  auto unreleased = block_on(release_after(lease, kJob, HandoffState::ready));
  ASSERT_FALSE(unreleased);
  EXPECT_TRUE(unreleased.error().is(Error::Kind::Sync));
}

// Waits on a timer of whatever context runs it, so the test also shows that
// block_on's context serves timers.
Awaitable<Result<int>> answer_after_a_timer() {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 0ms);
  co_await timer.async_wait(boost::asio::use_awaitable);
  co_return 42;
}

TEST(BlockOn, GivesTheSameResultFromAPlainThreadAPoolWorkerAndASingleThreadedContext) {
  EXPECT_EQ(block_on(answer_after_a_timer()), 42);

  std::promise<Result<int>> from_pool;
  boost::asio::thread_pool pool(2);
  boost::asio::post(pool, [&] { from_pool.set_value(block_on(answer_after_a_timer())); });
  EXPECT_EQ(from_pool.get_future().get(), 42);
  pool.join();

  // The calling thread is the context's only thread: the operation must not
  // need that context, and does not.
  std::optional<Result<int>> from_context;
  boost::asio::io_context context;
  boost::asio::post(context, [&] { from_context = block_on(answer_after_a_timer()); });
  qarn_test::run_within(context, "the blocking wait on the context's own thread");
  ASSERT_TRUE(from_context);
  EXPECT_EQ(*from_context, 42);
}

TEST(BlockOn, PassesFailuresOnAndReportsAnOperationThatThrows) {
  auto failed = block_on([]() -> Awaitable<Result<int>> { co_return fail(Error::invalid("no")); }());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "invalid: no");

  auto thrown = block_on([]() -> Awaitable<Result<int>> {
    throw std::runtime_error("boom");
    co_return 1;
  }());
  ASSERT_FALSE(thrown);
  EXPECT_TRUE(thrown.error().is(Error::Kind::Io));
  EXPECT_NE(thrown.error().text().find("boom"), std::string::npos);
}

}  // namespace
}  // namespace qarn_core
