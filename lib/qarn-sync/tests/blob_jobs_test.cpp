// The transfer job table: which job comes next, what a stopped job becomes
// and when it is tried again, the relay's refusals as the user reads them,
// the rate limit, and the pauses and requests that a hold of the gate ends.
#include <latch>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "blob_fixture.hpp"
#include "lib/qarn-sync/src/blobs/steps.hpp"
#include "qarn_core/time/clock.hpp"
#include "run_within.hpp"

namespace qarn_sync::blobs::testing {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kJobsNewer = "01J5ZQ8Y3W2M4N6P7R8S9T0B02";
constexpr std::string_view kJobsGone = "01J5ZQ8Y3W2M4N6P7R8S9T0B03";

class BlobJobTable : public BlobTransfers {
 protected:
  void add_job(std::string_view blob, std::string_view direction, std::string_view meeting,
               std::string_view state = "queued", std::int64_t created = 1, std::int64_t next_try = 0) {
    device().shell(fmt::format(
        "INSERT INTO sync_blobs (blob_id, direction, meeting_id, file, state, next_try_ms, created_ms, updated_ms) "
        "VALUES ('{}', '{}', '{}', 'mic.flac', '{}', {}, {}, {});",
        blob, direction, meeting, state, next_try, created, created));
  }

  std::optional<std::string> next(const std::shared_ptr<BlobJobs>& jobs, JobFilter filter, std::int64_t now = 100) {
    auto picked = drive(io_, jobs->next_job_in(std::move(filter), now));
    EXPECT_TRUE(picked) << picked.error().message();
    if (!picked || !*picked) return std::nullopt;
    return (*picked)->first + " " + (*picked)->second;
  }
};

TEST_F(BlobJobTable, DeletesComeFirstThenUploadsThenDownloadsNewestMeetingFirst) {
  auto jobs = make_jobs();
  add_meeting(kBlobMeeting, 1000);
  add_meeting(kJobsNewer, 2000);
  add_job("down-gone", "down", kJobsGone, "queued", 1);
  add_job("down-old", "down", kBlobMeeting, "active", 2);
  add_job("down-new", "down", kJobsNewer, "queued", 3);
  add_job("up-old", "up", kBlobMeeting, "queued", 4);
  add_job("up-new-later", "up", kJobsNewer, "queued", 6);
  add_job("up-new", "up", kJobsNewer, "queued", 5);
  add_job("up-not-yet", "up", kJobsNewer, "queued", 0, 101);
  add_job("up-failed", "up", kJobsNewer, "failed", 0);
  add_job("up-done", "up", kJobsNewer, "done", 0);
  add_job("delete-one", "delete", kBlobMeeting, "queued", 9);

  const JobFilter everything{.deletes = true, .uploads = true, .downloads = JobFilter::Downloads::All};
  EXPECT_EQ(next(jobs, everything), "delete-one delete");
  EXPECT_EQ(next(jobs, {.deletes = true}), "delete-one delete");
  EXPECT_EQ(next(jobs, {.uploads = true}), "up-new up");
  // A job waiting for its next try is picked once that time has come.
  EXPECT_EQ(next(jobs, {.uploads = true}, 101), "up-not-yet up");

  device().shell("DELETE FROM sync_blobs WHERE direction <> 'down';");
  EXPECT_EQ(next(jobs, {.deletes = true, .uploads = true}), std::nullopt);
  EXPECT_EQ(next(jobs, everything), "down-new down");
  EXPECT_EQ(next(jobs, {.downloads = JobFilter::Downloads::Meetings, .meetings = {std::string(kBlobMeeting)}}),
            "down-old down");
  EXPECT_EQ(next(jobs, {.downloads = JobFilter::Downloads::Meetings, .meetings = {"01J5ZQ8Y3W2M4N6P7R8S9T0B09"}}),
            std::nullopt);
  // A job whose meeting is gone comes after every other.
  device().shell("DELETE FROM sync_blobs WHERE blob_id <> 'down-gone' AND blob_id <> 'down-old';");
  EXPECT_EQ(next(jobs, everything), "down-old down");
}

TEST_F(BlobJobTable, AStoppedJobWaitsThirtySecondsDoublingToHalfAnHour) {
  auto jobs = make_jobs();
  struct Case {
    std::string what;
    JobOutcome outcome;
    std::int64_t attempts_before;
    std::string expected;  // state|attempts|next_try_ms|last_error
  };
  const std::int64_t now = 1'000'000;
  const std::vector<Case> cases = {
      {"first retry", {JobOutcome::Kind::Retry, "s", false}, 0, "queued|1|1030000|s"},
      {"third retry", {JobOutcome::Kind::Retry, "s", false}, 2, "queued|3|1120000|s"},
      {"seventh retry", {JobOutcome::Kind::Retry, "s", false}, 6, "queued|7|2800000|s"},
      {"long retry", {JobOutcome::Kind::Retry, "s", true}, 0, "queued|1|2800000|s"},
      {"at once", {JobOutcome::Kind::RetryNow, "s", false}, 4, "queued|4|0|s"},
      {"failed", {JobOutcome::Kind::Failed, "s", false}, 4, "failed|5|77|s"},
      {"held", {JobOutcome::Kind::Requeue, "", false}, 4, "queued|4|77|before"},
  };
  for (const auto& c : cases) {
    device().shell(fmt::format(
        "DELETE FROM sync_blobs; INSERT INTO sync_blobs (blob_id, direction, meeting_id, file, state, attempts, "
        "next_try_ms, last_error, created_ms, updated_ms) VALUES ('b', 'up', 'm', 'mic.flac', 'active', {}, 77, "
        "'before', 1, 1);",
        c.attempts_before));
    auto settled = jobs->settle("b", Direction::Up, c.outcome, now);
    ASSERT_TRUE(settled) << c.what;
    EXPECT_EQ(device().shell("SELECT state, attempts, next_try_ms, last_error FROM sync_blobs;"), c.expected + "\n")
        << c.what;
  }
  // A row that went meanwhile is simply not written.
  device().shell("DELETE FROM sync_blobs;");
  EXPECT_TRUE(jobs->settle("b", Direction::Up, {JobOutcome::Kind::Retry, "s", false}, now));
  EXPECT_EQ(device().shell("SELECT count(*) FROM sync_blobs;"), "0\n");
}

TEST_F(BlobJobTable, RelayRefusalsBecomeTheUsersSentence) {
  auto jobs = make_jobs();
  const auto blob = queued_mic(jobs, audio_bytes(1000));
  struct Case {
    int status;
    std::string body;
    JobResult answer;
    std::string row;  // state|attempts|next try in seconds from now
  };
  const std::vector<Case> cases = {
      {401, R"({"error":"no"})", {JobResult::Kind::Later, std::string(kDeviceNotAccepted)}, "queued|1|30"},
      {403, R"({"error":"no"})", {JobResult::Kind::Later, std::string(kDeviceNotAccepted)}, "queued|1|30"},
      {413, R"({"error":"big"})", {JobResult::Kind::Failed, std::string(kRecordingTooLarge)}, "failed|1|0"},
      {507, R"({"error":"full"})", {JobResult::Kind::Later, std::string(kRelayFull)}, "queued|1|1800"},
      {404, R"({"error":"this relay does not store blobs"})", {JobResult::Kind::Later, std::string(kNoRecordings)},
       "queued|1|1800"},
      {404, R"({"error":"this relay does not store blobs yet"})", {JobResult::Kind::Later, std::string(kTurnedDown)},
       "queued|1|30"},
      {500, "not json", {JobResult::Kind::Later, std::string(kTurnedDown)}, "queued|1|30"},
  };
  for (const auto& c : cases) {
    device().shell("UPDATE sync_blobs SET state = 'queued', attempts = 0, next_try_ms = 0;");
    relay_->fail({.method = "PUT", .path_prefix = "/v1/blobs/", .status = c.status, .body = c.body});
    const auto before = qarn_core::now_ms();
    auto answer = run(jobs, blob);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, c.answer) << c.status << " " << c.body;
    const auto row = device().shell(fmt::format(
        "SELECT state, attempts, CASE WHEN next_try_ms = 0 THEN 0 ELSE (next_try_ms - {}) / 1000 END, last_error "
        "FROM sync_blobs WHERE direction = 'up';",
        before));
    EXPECT_EQ(row, c.row + "|" + c.answer.sentence + "\n") << c.status << " " << c.body;
  }
  EXPECT_TRUE(blob_requests("POST").empty());
}

TEST_F(BlobJobTable, RowsThatAreGoneFailedOrDoneAreOnlyReported) {
  auto jobs = make_jobs();
  auto none = run(jobs, "01J5ZQ8Y3W2M4N6P7R8S9T0X01");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, JobResult{});
  add_job("failed-one", "up", kBlobMeeting, "failed");
  add_job("failed-two", "up", kBlobMeeting, "failed");
  device().shell("UPDATE sync_blobs SET last_error = 'It broke.' WHERE blob_id = 'failed-one';");
  add_job("done-one", "up", kBlobMeeting, "done");
  const auto before = device().shell("SELECT * FROM sync_blobs ORDER BY blob_id;");
  EXPECT_EQ(run(jobs, "failed-one").value_or(JobResult{}), (JobResult{JobResult::Kind::Failed, "It broke."}));
  EXPECT_EQ(run(jobs, "failed-two").value_or(JobResult{}),
            (JobResult{JobResult::Kind::Failed, std::string(kTurnedDown)}));
  EXPECT_EQ(run(jobs, "done-one").value_or(JobResult{JobResult::Kind::Held, {}}), JobResult{});
  EXPECT_EQ(device().shell("SELECT * FROM sync_blobs ORDER BY blob_id;"), before);
  EXPECT_TRUE(blob_requests("GET").empty());
}

TEST_F(BlobJobTable, TheHostedServiceCarriesNoRecordings) {
  device().config.method = SyncMethod::cloud;
  auto jobs = make_jobs();
  EXPECT_FALSE(jobs->recordings_on());
  add_job("01J5ZQ8Y3W2M4N6P7R8S9T0X02", "delete", kBlobMeeting);
  auto answer = run(jobs, "01J5ZQ8Y3W2M4N6P7R8S9T0X02", Direction::Delete);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (JobResult{JobResult::Kind::Later, std::string(kNoRecordings)}));
  EXPECT_EQ(row_of("delete"), "queued|0|0|\n");
  EXPECT_TRUE(blob_requests("DELETE").empty());
}

TEST_F(BlobJobTable, ADeletionAsksTheRelayOnceAndAGoneBlobCountsAsDeleted) {
  auto jobs = make_jobs();
  const std::string blob = "01J5ZQ8Y3W2M4N6P7R8S9T0X03";
  add_job(blob, "delete", kBlobMeeting);
  add_job("not-a-ulid", "delete", kBlobMeeting);
  EXPECT_EQ(run(jobs, blob, Direction::Delete).value_or(JobResult{JobResult::Kind::Held, {}}), JobResult{});
  EXPECT_EQ(run(jobs, "not-a-ulid", Direction::Delete).value_or(JobResult{JobResult::Kind::Held, {}}), JobResult{});
  const auto deletes = blob_requests("DELETE");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].target, "/v1/blobs/" + blob);
  EXPECT_EQ(deletes[0].authorization, "Bearer " + device().relay_device.token);
  EXPECT_EQ(device().shell("SELECT count(*) FROM sync_blobs;"), "0\n");
}

TEST_F(BlobJobTable, TheRateLimitAsksForThePauseThatKeepsTheAverage) {
  auto clock = std::make_shared<client::testing::TestClock>();
  Throttle unlimited(0, clock);
  EXPECT_EQ(unlimited.after(1ULL << 30), std::nullopt);
  Throttle limited(4'194'304, clock);
  EXPECT_EQ(limited.after(8'388'608), milliseconds(2000));
  client::testing::drive_void(io_, clock->sleep(milliseconds(3000)));
  // Ahead of the rate after the pause and more: nothing to wait for.
  EXPECT_EQ(limited.after(1'048'576), std::nullopt);
}

TEST_F(BlobJobTable, AHoldEndsAPauseWithinHalfASecond) {
  auto jobs = make_jobs();
  auto clock = device().clock;
  const auto start = clock->now();
  gate_->set_on_ask([clock, start] { return clock->now() - start >= milliseconds(1000); });
  auto waited = drive(io_, jobs->wait(milliseconds(2000)));
  ASSERT_FALSE(waited);
  EXPECT_TRUE(waited.error().is(Stop::Kind::Held));
  EXPECT_LE(clock->now() - start, milliseconds(1500));
  for (const auto slept : clock->sleeps) EXPECT_LE(slept, milliseconds(500));

  gate_->set_on_ask(nullptr);
  clock->sleeps.clear();
  EXPECT_TRUE(drive(io_, jobs->wait(milliseconds(1200))));
  EXPECT_EQ(clock->sleeps, (std::vector<milliseconds>{milliseconds(500), milliseconds(500), milliseconds(200)}));
}

TEST_F(BlobJobTable, AHoldAbandonsARequestUnderWay) {
  auto jobs = make_jobs();
  relay_->fail({.method = "GET", .path_prefix = "/v1/blobs/", .delay = std::chrono::seconds(20)});
  std::thread holder([&] {
    std::this_thread::sleep_for(milliseconds(300));
    gate_->hold = true;
  });
  const auto started = std::chrono::steady_clock::now();
  auto sent = drive(io_, jobs->send(Method::Get, "/v1/blobs/x", std::nullopt, std::chrono::seconds(60)));
  holder.join();
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().is(Stop::Kind::Held));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // Held before it starts: no request at all.
  relay_->clear_requests();
  EXPECT_FALSE(drive(io_, jobs->send(Method::Get, "/v1/blobs/y", std::nullopt, std::chrono::seconds(60))));
  EXPECT_TRUE(relay_->requests().empty());
}

TEST_F(BlobJobTable, SettledWaitsForTheLastRunningStep) {
  auto jobs = make_jobs();
  std::latch release(1);
  std::atomic<bool> step_done = false;
  std::atomic<bool> settled = false;
  auto slow = [&]() -> Step<void> {
    release.wait();
    return {};
  };
  boost::asio::co_spawn(
      io_,
      [&]() -> qarn_core::Awaitable<void> {
        auto running = jobs->tracked<void>(slow);
        (void)co_await std::move(running);
        step_done = true;
      },
      boost::asio::detached);
  boost::asio::co_spawn(
      io_,
      [&]() -> qarn_core::Awaitable<void> {
        auto waiting = jobs->settled();
        co_await std::move(waiting);
        settled = true;
      },
      boost::asio::detached);
  io_.restart();
  io_.run_for(milliseconds(100));
  EXPECT_EQ(jobs->steps_running(), 1);
  EXPECT_FALSE(settled);
  release.count_down();
  qarn_test::run_within(io_, "the released step");
  EXPECT_TRUE(step_done);
  EXPECT_TRUE(settled);
  EXPECT_EQ(jobs->steps_running(), 0);
}

TEST_F(BlobJobTable, CountsAndPruningLeaveDeletionsAndFailuresOut) {
  device().shell(
      "INSERT INTO sync_blobs (blob_id, direction, meeting_id, file, state, plain_bytes, part_bytes, parts_done, "
      "created_ms, updated_ms) VALUES "
      "('a', 'up', 'm', 'f', 'queued', 1000, 300, 2, 1, 1), ('b', 'down', 'm', 'f', 'active', 500, NULL, 0, 1, 1), "
      "('c', 'down', 'm', 'f', 'queued', NULL, NULL, 0, 1, 1), ('d', 'up', 'm', 'f', 'failed', 9000, 1, 0, 1, 1), "
      "('e', 'delete', 'm', 'f', 'queued', 9000, 1, 0, 1, 1), ('f', 'up', 'm', 'f', 'done', 9000, 1, 0, 1, 5), "
      "('g', 'up', 'm', 'f', 'done', 9000, 1, 0, 1, 50);");
  EXPECT_EQ(counts(*device().db).value_or(BlobCounts{}), (BlobCounts{1, 2, 400 + 500}));
  EXPECT_EQ(prune_done(*device().db, 10).value_or(-1), 1);
  EXPECT_EQ(device().shell("SELECT group_concat(blob_id) FROM sync_blobs;"), "a,b,c,d,e,g\n");
}

TEST_F(BlobJobTable, FreeSpaceIsTheVolumesAndUnknownWithoutOne) {
  const auto free = volume_free_bytes(device().dir.path());
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0u);
  EXPECT_EQ(volume_free_bytes(device().dir / "not-there"), std::nullopt);
}

}  // namespace
}  // namespace qarn_sync::blobs::testing
