// The hosted account's key wait on a clock the test holds: a launch with a
// waiting record polls 5 s later and backs off after failures; the
// service's hint sets the next poll and clears the note; a lasting refusal
// ends the polls; a key that arrives saves and starts the hosted settings;
// a completion overtaken by other settings saves nothing.
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <condition_variable>
#include <thread>

#include "app_test_support.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "qarn_core/runtime/lease.hpp"
#include "qarn_sync/client.hpp"
#include "sync_handle_support.hpp"

namespace corvane::commands::sync {
namespace sync_key_wait_test {

namespace asio = boost::asio;
using corvane::testing::MemoryLog;
using testing::filled_key;
using corvane::testing::TempDir;
using std::chrono::seconds;

constexpr std::string_view kWaitingDevice = "waiting-device";

// Sleeps end at once and move the clock on.
class StepClock final : public qarn_sync::client::SyncClock {
 public:
  std::chrono::steady_clock::time_point now() override {
    const std::lock_guard lock(mutex_);
    return now_;
  }
  asio::awaitable<void> sleep(std::chrono::milliseconds duration) override {
    {
      const std::lock_guard lock(mutex_);
      sleeps_.push_back(std::chrono::duration_cast<seconds>(duration));
      now_ += duration;
    }
    // Lets a cancellation win the race against this sleep.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }
  std::vector<seconds> sleeps() {
    const std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::mutex mutex_;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(10)};
  std::vector<seconds> sleeps_;
};

// Answers the polls from a script, one answer a poll; past its end the
// wait is ended and the poll fails.
class ScriptedPolls {
 public:
  using Answer = std::function<qarn_sync::Result<KeyPolled>()>;
  explicit ScriptedPolls(std::vector<Answer> answers) : answers_(std::move(answers)) {}

  KeyPoller poller(std::shared_ptr<SyncHandle>* handle) {
    return [this, handle](qarn_sync::cloud::Cloud) -> qarn_core::Awaitable<qarn_sync::Result<KeyPolled>> {
      std::size_t index = 0;
      {
        const std::lock_guard lock(mutex_);
        index = polls_++;
        changed_.notify_all();
      }
      if (index < answers_.size()) co_return answers_[index]();
      (*handle)->end_wait();
      co_return std::unexpected(qarn_sync::SyncError::unreachable("done"));
    };
  }
  // Waits until `count` polls were made; false after 10 s.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, seconds(10), [&] { return polls_ >= count; });
  }
  std::size_t polls() {
    const std::lock_guard lock(mutex_);
    return polls_;
  }

 private:
  std::vector<Answer> answers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t polls_ = 0;
};

ScriptedPolls::Answer unreachable_poll() {
  return [] { return qarn_sync::Result<KeyPolled>(std::unexpected(qarn_sync::SyncError::unreachable("offline"))); };
}

class KeyWait : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = qarn_core::Db::open(dir_.path() / "corvane.db");
    ASSERT_TRUE(opened);
    db_ = std::make_shared<qarn_core::Db>(std::move(*opened));
  }
  void TearDown() override {
    if (handle_) handle_->stop(kQuitStopLimit);
  }

  // A hosted service that can always be reached, and every configuration
  // opened over a transport to nowhere.
  void make_handle(ScriptedPolls& polls) {
    Reach reach;
    reach.hosted_base = "https://sync.example";
    reach.hosted = [](std::shared_ptr<qarn_sync::BearerSource>) { return testing::transport_to_nowhere(); };
    SyncHandle::Seams seams{.open = [](const qarn_sync::SyncConfig&) { return testing::transport_to_nowhere(); },
                            .reach = std::move(reach),
                            .clock = clock_,
                            .poll_key = polls.poller(&handle_)};
    handle_ = SyncHandle::make(db_, dir_.path(), lease_, std::move(seams));
  }
  void record_waiting() {
    ASSERT_TRUE(qarn_sync::cloud::set_state(*db_, qarn_sync::cloud::state_keys::kWaitDevice, kWaitingDevice));
  }
  std::optional<CloudWait> recorded_wait() {
    auto [lock, state] = handle_->inner();
    return state->key_wait;
  }

  TempDir dir_;
  std::shared_ptr<qarn_core::Db> db_;
  std::shared_ptr<SwitchLease> lease_ = std::make_shared<SwitchLease>();
  std::shared_ptr<StepClock> clock_ = std::make_shared<StepClock>();
  std::shared_ptr<SyncHandle> handle_;
};

TEST(KeyPollDelay, DoublesAfterFailuresUpToTwoMinutesAndSlowsAfterAQuarterHour) {
  struct Case {
    std::uint64_t interval;
    std::uint32_t attempts;
    std::chrono::seconds waited;
    std::chrono::seconds delay;
  };
  const Case cases[] = {
      {5, 0, seconds(0), seconds(5)},      {5, 1, seconds(0), seconds(10)},    {5, 4, seconds(0), seconds(80)},
      {5, 5, seconds(0), seconds(120)},    {5, 9, seconds(0), seconds(120)},   {0, 0, seconds(0), seconds(1)},
      {30, 0, seconds(899), seconds(30)},  {30, 0, seconds(900), seconds(120)}, {300, 3, seconds(0), seconds(300)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(key_poll_delay(c.interval, c.attempts, c.waited), c.delay)
        << c.interval << " s, " << c.attempts << " attempts, " << c.waited.count() << " s waited";
}

TEST_F(KeyWait, ALaunchWaitingForItsKeyPollsFiveSecondsLaterAndBacksOff) {
  auto& log = MemoryLog::install();
  ScriptedPolls polls({unreachable_poll(), unreachable_poll(), unreachable_poll(), unreachable_poll(),
                       unreachable_poll()});
  make_handle(polls);
  record_waiting();
  handle_->start_saved();
  EXPECT_EQ(log.matching("INFO corvane::commands::sync: sync: waiting for the sync key").size(), 1u);
  // Hand-offs run locally meanwhile.
  EXPECT_EQ(qarn_core::block_on(lease_->claim("01J5ZQ8Y3W2M4N6P7R8S9T0K01", seconds(60))), true);

  ASSERT_TRUE(polls.wait_for(6));
  auto sleeps = clock_->sleeps();
  ASSERT_GE(sleeps.size(), 6u);
  sleeps.resize(6);
  EXPECT_EQ(sleeps, (std::vector<seconds>{seconds(5), seconds(10), seconds(20), seconds(40), seconds(80),
                                          seconds(120)}));
  for (int i = 0; i < 100 && recorded_wait(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(recorded_wait());
}

TEST_F(KeyWait, TheServicesHintSetsTheNextPollAndALastingRefusalEndsThem) {
  ScriptedPolls polls({unreachable_poll(), [] { return qarn_sync::Result<KeyPolled>(KeyStillWaiting{30}); },
                       [] {
                         return qarn_sync::Result<KeyPolled>(std::unexpected(
                             qarn_sync::SyncError::refused(403, "this device was removed", "device_removed")));
                       }});
  make_handle(polls);
  handle_->start_wait(5, std::string("an earlier note"), false);
  ASSERT_TRUE(polls.wait_for(3));
  // The refusal is noted before the task ends; nothing polls any more.
  for (int i = 0; i < 100 && !(recorded_wait() && recorded_wait()->lasting); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto wait = recorded_wait();
  ASSERT_TRUE(wait);
  EXPECT_TRUE(wait->lasting);
  EXPECT_EQ(wait->note, "This device was removed from sync on another device. Choose Disconnect, then connect again.");
  EXPECT_EQ(clock_->sleeps(), (std::vector<seconds>{seconds(5), seconds(10), seconds(30)}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(polls.polls(), 3u);
}

TEST_F(KeyWait, AKeyThatArrivesSavesAndStartsTheHostedSettings) {
  auto& log = MemoryLog::install();
  ScriptedPolls polls({[this] {
    qarn_sync::cloud::Cloud cloud{"https://sync.example", dir_.path(), db_};
    return qarn_sync::Result<KeyPolled>(cloud.ready(std::string(kWaitingDevice), filled_key(6), std::nullopt, false));
  }});
  make_handle(polls);
  record_waiting();
  handle_->start_saved();
  ASSERT_TRUE(polls.wait_for(1));
  for (int i = 0; i < 200 && log.matching("sync: connected through the account").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(log.matching("INFO corvane::commands::sync: sync: connected through the account").size(), 1u);
  auto running = handle_->running_parts();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->first.method, qarn_sync::SyncMethod::cloud);
  EXPECT_FALSE(recorded_wait());
  EXPECT_EQ(qarn_sync::cloud::waiting_device(*db_).value(), std::nullopt);
}

TEST_F(KeyWait, ACompletionOvertakenByOtherSettingsSavesNothing) {
  ScriptedPolls polls({});
  make_handle(polls);
  record_waiting();
  qarn_sync::cloud::Cloud cloud{"https://sync.example", dir_.path(), db_};
  auto connected = cloud.ready(std::string(kWaitingDevice), filled_key(6), std::nullopt, false);

  // The configuration changed since the connect began: nothing is saved and
  // the waiting record is ended.
  ASSERT_TRUE(handle_->save_and_start(qarn_sync::SyncConfig::self_hosted(
      "https://127.0.0.1:9", "laptop", qarn_sync::Token("t0k3n"), filled_key(2))));
  EXPECT_EQ(handle_->finish_hosted(false, 0, 0, connected.config, std::nullopt, false), false);
  EXPECT_EQ(qarn_sync::cloud::waiting_device(*db_).value(), std::nullopt);
  EXPECT_EQ(qarn_sync::SyncConfig::method_in_force(*db_).value(), qarn_sync::SyncMethod::self_hosted);

  // Another method in force when the key arrives.
  record_waiting();
  const auto counter = handle_->inner().second->change_counter;
  auto refused = handle_->finish_hosted(false, 0, counter, connected.config, std::nullopt, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kAlreadySyncs);
  EXPECT_EQ(qarn_sync::SyncConfig::method_in_force(*db_).value(), qarn_sync::SyncMethod::self_hosted);
  EXPECT_EQ(qarn_sync::cloud::waiting_device(*db_).value(), std::nullopt);
}

}  // namespace sync_key_wait_test
}  // namespace corvane::commands::sync
