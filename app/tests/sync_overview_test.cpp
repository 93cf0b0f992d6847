// The sync overview: the rules that turn gathered facts into the page's
// record (state, problem, rows, recordings, what may be offered); the
// account probe over a stand-in hosted service on a clock the test holds
// (a stalled probe answers the last count after its 5 s, a finished one is
// reused for a minute); and `sync_overview` through the real command table
// on a fresh data folder, signed out and signed in, against the loopback
// hosted service.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "app_test_support.hpp"
#include "corvane/bridge/bridge.hpp"
#include "corvane/commands/account.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/sync/sync_overview.hpp"
#include "corvane/sync/sync_setup.hpp"
#include "hosted/test_hosted.hpp"
#include "lib/qarn-account/tests/account_test_support.hpp"
#include "lib/qarn-core/tests/env_guard.hpp"
#include "qarn_core/account/account_state.hpp"
#include "qarn_core/keys/secrets.hpp"
#include "qarn_sync/error.hpp"
#include "relay/test_relay.hpp"
#include "sync_handle_support.hpp"
#include "run_within.hpp"

namespace corvane::commands::sync {
namespace sync_overview_test {

namespace asio = boost::asio;
using corvane::testing::TempDir;
using qarn_sync::SyncMethod;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::string_view kNotSetUp = "Sync is not set up on this device yet.";

template <class T>
T run_overview_part(qarn_core::Awaitable<T> op) {
  return qarn_test::get_within(asio::co_spawn(runtime::context(), std::move(op), asio::use_future), "an operation on the program's run time");
}

// Waits the way a timer waits, honouring a caller that gives up; `done`
// ends it early.
asio::awaitable<void> wait_until(const std::function<bool()>& done) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!done()) {
    timer.expires_after(milliseconds(2));
    boost::system::error_code ended;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ended));
    if (ended) co_return;
  }
}

// Time stands still until the test moves it; a sleep lasts until the test
// lets every sleep under way end (or its caller gives up).
class HeldClock final : public qarn_sync::client::SyncClock {
 public:
  std::chrono::steady_clock::time_point now() override {
    const std::lock_guard lock(mutex_);
    return now_;
  }
  asio::awaitable<void> sleep(milliseconds duration) override {
    std::uint64_t round = 0;
    {
      const std::lock_guard lock(mutex_);
      sleeps_.push_back(duration);
      round = released_;
    }
    changed_.notify_all();
    co_await wait_until([this, round] {
      const std::lock_guard lock(mutex_);
      return released_ != round;
    });
  }
  void advance(std::chrono::steady_clock::duration by) {
    const std::lock_guard lock(mutex_);
    now_ += by;
  }
  void release() {
    const std::lock_guard lock(mutex_);
    ++released_;
  }
  std::size_t sleeps() {
    const std::lock_guard lock(mutex_);
    return sleeps_.size();
  }
  // The duration of sleep number `count` (from 1) once it has begun.
  std::optional<milliseconds> sleep_number(std::size_t count) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, seconds(10), [&] { return sleeps_.size() >= count; })) return std::nullopt;
    return sleeps_[count - 1];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(10)};
  std::vector<milliseconds> sleeps_;
  std::uint64_t released_ = 0;
};

// The hosted service as the probe sees it: capabilities, and a device list
// that can stall until the caller gives up.
class AccountService final : public qarn_sync::Transport {
 public:
  qarn_core::Awaitable<qarn_sync::Result<qarn_sync::Response>> send(qarn_sync::Request request) override {
    {
      const std::lock_guard lock(mutex_);
      asked_.push_back(request.path);
    }
    if (refusing_) co_return qarn_sync::Response{401, R"({"code":"signed_out","error":"token 123 expired"})"};
    if (request.path == "/v1/capabilities") co_return qarn_sync::Response{200, "{}"};
    if (request.path != "/v1/devices") co_return qarn_sync::Response{404, "{}"};
    if (stalled_) {
      co_await wait_until([this] { return !stalled_; });
      co_return std::unexpected(qarn_sync::SyncError::unreachable("stalled"));
    }
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < devices_; ++i) list.push_back({{"device_id", "d" + std::to_string(i)}, {"name", "Mac"}});
    co_return qarn_sync::Response{200, nlohmann::json{{"devices", list}}.dump()};
  }
  std::optional<std::filesystem::path> local_dir() const override { return std::nullopt; }

  std::vector<std::string> asked() {
    const std::lock_guard lock(mutex_);
    return asked_;
  }
  std::atomic<int> devices_ = 0;
  std::atomic<bool> stalled_ = false;
  std::atomic<bool> refusing_ = false;

 private:
  std::mutex mutex_;
  std::vector<std::string> asked_;
};

OverviewFacts running_facts(SyncMethod method) {
  OverviewFacts facts;
  facts.local.method = method;
  facts.running = RunningFacts{.method = method, .address = "https://sync.example", .device_id = "desk"};
  facts.status.configured = true;
  facts.status.last_sync_at = 1'767'225'600'000;
  return facts;
}

TEST(SyncOverviewRules, TheStateAndTheProblemFollowTheFirstRuleThatApplies) {
  struct Case {
    std::string_view what;
    std::function<void(OverviewFacts&)> given;
    std::optional<SyncMethod> method;
    OverviewState state;
    std::optional<std::string> problem;
  };
  const auto waiting = [](OverviewFacts& f) {
    f = OverviewFacts{};
    f.local.waiting_device = "waiting-id";
  };
  const Case cases[] = {
      {"nothing set up", [](OverviewFacts& f) { f = OverviewFacts{}; }, std::nullopt, OverviewState::off, {}},
      {"nothing set up, a recorded problem",
       [](OverviewFacts& f) {
         f = OverviewFacts{};
         f.handle_problem = "Recorded.";
       },
       std::nullopt, OverviewState::off, "Recorded."},
      {"waiting for the key", waiting, SyncMethod::cloud, OverviewState::waiting_for_key, {}},
      {"waiting, a passing note",
       [&](OverviewFacts& f) {
         waiting(f);
         f.key_wait = KeyWaitFacts{.note = "Not yet.", .lasting = false};
       },
       SyncMethod::cloud, OverviewState::waiting_for_key, "Not yet."},
      {"waiting, refused for good",
       [&](OverviewFacts& f) {
         waiting(f);
         f.key_wait = KeyWaitFacts{.note = "Removed.", .lasting = true};
       },
       SyncMethod::cloud, OverviewState::problem, "Removed."},
      {"waiting, refused without a note",
       [&](OverviewFacts& f) {
         waiting(f);
         f.key_wait = KeyWaitFacts{.note = {}, .lasting = true};
       },
       SyncMethod::cloud, OverviewState::problem, std::string(kNotSetUp)},
      {"a waiting record beside a saved method does not count",
       [](OverviewFacts& f) {
         f = OverviewFacts{};
         f.local.method = SyncMethod::folder;
         f.local.waiting_device = "waiting-id";
         f.handle_problem = "Could not open.";
       },
       SyncMethod::folder, OverviewState::problem, "Could not open."},
      {"saved, not running, nothing recorded",
       [](OverviewFacts& f) {
         f = OverviewFacts{};
         f.local.method = SyncMethod::self_hosted;
       },
       SyncMethod::self_hosted, OverviewState::problem, std::string(kNotSetUp)},
      {"running, no cycle finished yet",
       [](OverviewFacts& f) {
         f = running_facts(SyncMethod::self_hosted);
         f.status.last_sync_at.reset();
       },
       SyncMethod::self_hosted, OverviewState::syncing, {}},
      {"running, changes waiting",
       [](OverviewFacts& f) {
         f = running_facts(SyncMethod::self_hosted);
         f.status.pending = 3;
       },
       SyncMethod::self_hosted, OverviewState::syncing, {}},
      {"running, devices behind in the folder",
       [](OverviewFacts& f) {
         f = running_facts(SyncMethod::folder);
         f.reach = FolderReach{.devices = {"Laptop"}, .since_ms = 5};
       },
       SyncMethod::folder, OverviewState::syncing, {}},
      {"running, all sent", [](OverviewFacts& f) { f = running_facts(SyncMethod::self_hosted); },
       SyncMethod::self_hosted, OverviewState::up_to_date, {}},
      {"a failed cycle wins over syncing",
       [](OverviewFacts& f) {
         f = running_facts(SyncMethod::self_hosted);
         f.status.pending = 3;
         f.status.error = "The sync server could not be reached. Sync tries again on its own.";
       },
       SyncMethod::self_hosted, OverviewState::problem,
       "The sync server could not be reached. Sync tries again on its own."},
      {"the library could not be read",
       [](OverviewFacts& f) {
         f = running_facts(SyncMethod::self_hosted);
         f.local_error = "Something went wrong in the app. Try again.";
         f.handle_problem = "Later.";
       },
       SyncMethod::self_hosted, OverviewState::problem, "Something went wrong in the app. Try again."},
      {"a stuck recording is said, the state stays",
       [](OverviewFacts& f) {
         f = running_facts(SyncMethod::self_hosted);
         f.local.selection.recordings = true;
         f.blobs.problem = "A recording is stuck.";
       },
       SyncMethod::self_hosted, OverviewState::up_to_date, "A recording is stuck."},
      {"a stuck recording is not said while recordings are off",
       [](OverviewFacts& f) {
         f = running_facts(SyncMethod::self_hosted);
         f.blobs.problem = "A recording is stuck.";
       },
       SyncMethod::self_hosted, OverviewState::up_to_date, {}},
      {"nor while the server cannot store recordings",
       [](OverviewFacts& f) {
         f = running_facts(SyncMethod::self_hosted);
         f.local.selection.recordings = true;
         f.capabilities = qarn_sync::Capabilities{};
         f.blobs.problem = "A recording is stuck.";
       },
       SyncMethod::self_hosted, OverviewState::up_to_date, {}},
  };
  for (const auto& c : cases) {
    OverviewFacts facts;
    c.given(facts);
    const SyncOverview built = overview_of(facts);
    EXPECT_EQ(built.method, c.method) << c.what;
    EXPECT_EQ(state_word(built.state), state_word(c.state)) << c.what;
    EXPECT_EQ(built.problem, c.problem) << c.what;
  }
}

TEST(SyncOverviewRules, ThisDeviceIsOneRowUnderItsOwnName) {
  // Waiting for the key: this device alone, first, never seen.
  OverviewFacts waiting;
  waiting.local.waiting_device = "waiting-id";
  SyncOverview built = overview_of(waiting);
  ASSERT_TRUE(built.this_device);
  EXPECT_EQ(built.this_device->id, "waiting-id");
  EXPECT_EQ(built.this_device->name, "This device");
  EXPECT_NE(to_json(built).find(R"("devices":[{"id":"waiting-id","name":"This device","lastSeenMs":null,)"
                                R"("thisDevice":true}])"),
            std::string::npos)
      << to_json(built);

  // Missing from the server's list: put first. Listed under another name:
  // the saved name; without one, the server's.
  OverviewFacts facts = running_facts(SyncMethod::self_hosted);
  facts.devices = {{"laptop", "Laptop", 7}, {"phone", "Phone", std::nullopt}};
  built = overview_of(facts);
  ASSERT_EQ(built.devices.size(), 3u);
  EXPECT_EQ(built.devices[0].id, "desk");
  EXPECT_TRUE(built.devices[0].this_device);
  EXPECT_FALSE(built.devices[0].last_seen_ms);
  EXPECT_EQ(built.devices[1].last_seen_ms, 7);
  EXPECT_FALSE(built.devices[1].this_device);

  facts.devices = {{"laptop", "Laptop", 7}, {"desk", "Server's name", 9}};
  EXPECT_EQ(overview_of(facts).this_device->name, "Server's name");
  facts.local.device_name = "My desk";
  built = overview_of(facts);
  EXPECT_EQ(built.this_device->name, "My desk");
  ASSERT_EQ(built.devices.size(), 2u);
  EXPECT_EQ(built.devices[1].name, "My desk");
  EXPECT_EQ(built.devices[1].last_seen_ms, 9);
  EXPECT_TRUE(built.devices[1].this_device);
  EXPECT_EQ(built.devices[0].name, "Laptop");
}

TEST(SyncOverviewRules, WhatEachMethodOffers) {
  qarn_sync::Capabilities no_blobs;
  qarn_sync::Capabilities full;
  full.blobs = true;
  full.invites = true;

  OverviewFacts hosted = running_facts(SyncMethod::cloud);
  hosted.signed_in = true;
  hosted.local.code_to_show = true;
  hosted.probe = ProbeCache{.taken_at = {}, .devices = 3, .problem = {}};
  SyncOverview built = overview_of(hosted);
  EXPECT_FALSE(built.recordings.supported);
  EXPECT_EQ(built.recordings.reason, std::string(kRecordingsNotHosted));
  EXPECT_NE(to_json(built).find(R"("cloud":{"signedIn":true,"deviceCount":3,"codeToShow":true},"server":null,)"
                                R"("folder":null,"canInvite":false)"),
            std::string::npos)
      << to_json(built);

  OverviewFacts own = running_facts(SyncMethod::self_hosted);
  own.local.code_to_show = true;
  own.capabilities = full;
  built = overview_of(own);
  EXPECT_TRUE(built.recordings.supported);
  EXPECT_FALSE(built.cloud.code_to_show);
  ASSERT_TRUE(built.server);
  EXPECT_EQ(built.server->url, "https://sync.example");
  EXPECT_TRUE(built.can_invite);
  own.capabilities = no_blobs;
  built = overview_of(own);
  EXPECT_EQ(built.recordings.reason, std::string(kServerNeedsUpdate));
  EXPECT_FALSE(built.can_invite);
  own.capabilities.reset();
  EXPECT_TRUE(overview_of(own).recordings.supported) << "nothing says it cannot";

  // Restricted mode: the folder is said to be off, its reach is not read,
  // and what ran last can still be up to date.
  OverviewFacts folder = running_facts(SyncMethod::folder);
  folder.capabilities = no_blobs;
  folder.restricted = true;
  built = overview_of(folder);
  EXPECT_EQ(built.recordings.reason, std::string(kRecordingsLater));
  EXPECT_EQ(built.folder_off, std::string(kFolderOffRestricted));
  EXPECT_EQ(state_word(built.state), "up_to_date");
  EXPECT_NE(to_json(built).find(R"("folder":{"path":"https://sync.example","reach":null})"), std::string::npos);
}

TEST(SyncOverviewFolder, NoReachWithoutAGroupOrAFolder) {
  TempDir dir;
  auto config = qarn_sync::SyncConfig::self_hosted("https://sync.example", "desk", qarn_sync::Token("t"),
                                                   testing::filled_key(3));
  config.method = SyncMethod::folder;
  config.relay_url = (dir.path() / "gone").string();
  EXPECT_FALSE(folder_reach_of(config));
  config.domain = "01J5ZQ8Y3W2M4N6P7R8S9T0K01";
  EXPECT_FALSE(folder_reach_of(config));
}

// A handle with nothing set up whose hosted service is the stand-in.
class AccountProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = qarn_core::Db::open(dir_.path() / "corvane.db");
    ASSERT_TRUE(opened);
    Reach reach;
    reach.hosted_base = "https://sync.example";
    reach.hosted = [this](std::shared_ptr<qarn_sync::BearerSource>) -> qarn_sync::Result<std::shared_ptr<qarn_sync::Transport>> {
      ++made_;
      return service_;
    };
    handle_ = SyncHandle::make(std::make_shared<qarn_core::Db>(std::move(*opened)), dir_.path(),
                               std::make_shared<SwitchLease>(),
                               SyncHandle::Seams{.reach = std::move(reach), .clock = clock_});
    handle_->start_saved();
  }
  void TearDown() override { handle_->stop(kQuitStopLimit); }

  SyncOverview overview_now(bool signed_in) { return run_overview_part(overview(handle_, signed_in)); }

  TempDir dir_;
  std::shared_ptr<AccountService> service_ = std::make_shared<AccountService>();
  std::shared_ptr<HeldClock> clock_ = std::make_shared<HeldClock>();
  std::atomic<int> made_ = 0;
  std::shared_ptr<SyncHandle> handle_;
};

TEST_F(AccountProbe, SignedOutNothingIsAsked) {
  const SyncOverview built = overview_now(false);
  EXPECT_EQ(built.cloud.device_count, 0u);
  EXPECT_FALSE(built.cloud.signed_in);
  EXPECT_EQ(made_, 0);
  EXPECT_TRUE(service_->asked().empty());
}

TEST_F(AccountProbe, AFinishedProbeServesAMinuteAndAStalledOneAnswersTheLastCountAfterItsLimit) {
  service_->devices_ = 3;
  EXPECT_EQ(overview_now(true).cloud.device_count, 3u);
  EXPECT_EQ(service_->asked(), (std::vector<std::string>{"/v1/capabilities", "/v1/devices"}));

  // Within the minute the service is not asked again.
  service_->devices_ = 4;
  clock_->advance(seconds(59));
  EXPECT_EQ(overview_now(true).cloud.device_count, 3u);
  EXPECT_EQ(service_->asked().size(), 2u);

  // A minute on, the probe stalls: after its 5 s the last count stands.
  clock_->advance(seconds(2));
  service_->stalled_ = true;
  const std::size_t slept = clock_->sleeps();
  auto stalled = std::async(std::launch::async, [this] { return overview_now(true); });
  EXPECT_EQ(clock_->sleep_number(slept + 1), milliseconds(kProbeWait));
  EXPECT_EQ(stalled.wait_for(milliseconds(200)), std::future_status::timeout) << "it waits for its limit";
  clock_->release();
  EXPECT_EQ(stalled.get().cloud.device_count, 3u);
  EXPECT_EQ(service_->asked().size(), 4u);

  // The stalled probe cached nothing: the next one asks and finds four.
  service_->stalled_ = false;
  EXPECT_EQ(overview_now(true).cloud.device_count, 4u);
  EXPECT_EQ(service_->asked().size(), 6u);
}

TEST_F(AccountProbe, AProbeThatMetAProblemIsLoggedWithoutTheServersWordsAndKept) {
  auto& log = corvane::testing::MemoryLog::install();
  service_->refusing_ = true;
  EXPECT_EQ(overview_now(true).cloud.device_count, 0u);
  EXPECT_EQ(log.matching("sync: the account probe met a problem").size(), 1u);
  EXPECT_TRUE(log.matching("expired").empty());
  clock_->advance(seconds(30));
  overview_now(true);
  EXPECT_EQ(service_->asked().size(), 1u) << "a finished probe is kept, whatever it found";
}

// `sync_overview` as the page calls it, on a fresh data folder with the real
// handle and account client, the hosted service on loopback.
class SyncOverviewCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = qarn_test::TestHosted::start_plain(hosted_dir_.path());
    ASSERT_TRUE(started) << started.error();
    hosted_ = std::move(*started);
    sync_url_ = std::make_unique<qarn_core::testing::EnvGuard>("ORVEK_SYNC_URL", hosted_->url());
    auto opened = qarn_core::Db::open(dir_.path() / "corvane.db");
    ASSERT_TRUE(opened);
    handle_ = SyncHandle::make(std::make_shared<qarn_core::Db>(std::move(*opened)), dir_.path(),
                               std::make_shared<SwitchLease>());
    handle_->start_saved();
    app_.states().manage(handle_);
    app_.states().manage(std::make_shared<account::AccountHandle>(std::make_shared<account::AccountClient>(
        dir_.path(), account_transport_, runtime::context().get_executor())));
  }
  void TearDown() override { handle_->stop(kQuitStopLimit); }

  Answer call_overview() {
    const Dispatcher dispatcher(command_table());
    std::promise<Answer> answered;
    EXPECT_TRUE(dispatcher.dispatch(app_, "sync_overview", "{}", [&](Answer a) { answered.set_value(std::move(a)); }));
    return qarn_test::get_within(answered.get_future(), "a command's answer");
  }

  TempDir hosted_dir_;
  std::unique_ptr<qarn_test::TestHosted> hosted_;
  std::unique_ptr<qarn_core::testing::EnvGuard> sync_url_;
  TempDir dir_;
  std::shared_ptr<qarn_account::account_testing::ScriptedTransport> account_transport_ =
      std::make_shared<qarn_account::account_testing::ScriptedTransport>();
  std::shared_ptr<SyncHandle> handle_;
  corvane::testing::RecordingApp app_;
};

TEST_F(SyncOverviewCommand, AFreshSignedOutDataFolderIsOffAndAsksNobody) {
  const Answer answer = call_overview();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json,
            R"({"method":null,"state":"off","problem":null,"thisDevice":null,"devices":[],"lastSyncedMs":null,)"
            R"("pendingOut":0,"selection":{"voiceprints":true,"settings":true,"history":true,"recordings":false},)"
            R"("recordings":{"supported":true,"reason":null,"mode":"off","pendingUp":0,"pendingDown":0,)"
            R"("bytesWaiting":0},"cloud":{"signedIn":false,"deviceCount":0,"codeToShow":false},"server":null,)"
            R"("folder":null,"canInvite":false,"methods":["self_hosted","folder","cloud"],"folderOff":null})");
  EXPECT_TRUE(hosted_->requests().empty());
  EXPECT_TRUE(account_transport_->sent().empty());
}

TEST_F(SyncOverviewCommand, SignedInWithNothingSetUpTheAccountsDevicesAreCounted) {
  ASSERT_TRUE(qarn_core::secrets::set(dir_.path(), qarn_core::account::kTokenSecret, hosted_->account_token()));
  ASSERT_TRUE(qarn_core::account::save(
      dir_.path(), qarn_core::account::AccountState{.session = qarn_core::account::Session{"", 1}, .onboarding_done = true}));
  hosted_->add_device({.id = "laptop", .name = "Laptop"});
  hosted_->add_device({.id = "phone", .name = "Phone"});

  const Answer answer = call_overview();
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto read = nlohmann::json::parse(answer.json);
  EXPECT_EQ(read["cloud"], nlohmann::json({{"signedIn", true}, {"deviceCount", 2}, {"codeToShow", false}}));
  EXPECT_EQ(read["state"], "off");
  EXPECT_TRUE(account_transport_->sent().empty()) << "the account view is read from this computer";
}

TEST_F(SyncOverviewCommand, AServerInUseShowsItsDevicesAndWhatItOffers) {
  TempDir relay_dir;
  auto relay = qarn_test::TestRelay::start_plain(relay_dir.path());
  ASSERT_TRUE(relay) << relay.error();
  const auto desk = (*relay)->add_device("Desk");
  (*relay)->add_device("Laptop");
  auto connected = set_up(*handle_, (*relay)->url(), desk.id, desk.token);
  ASSERT_TRUE(connected) << connected.error();

  const Answer answer = call_overview();
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto read = nlohmann::json::parse(answer.json);
  EXPECT_EQ(read["method"], "self_hosted");
  EXPECT_EQ(read["thisDevice"], nlohmann::json({{"id", desk.id}, {"name", "Desk"}}));
  ASSERT_EQ(read["devices"].size(), 2u) << answer.json;
  EXPECT_EQ(read["server"], nlohmann::json({{"url", (*relay)->url()}}));
  EXPECT_TRUE(read["canInvite"]);
  EXPECT_TRUE(read["recordings"]["supported"]);
  EXPECT_TRUE(read["state"] == "syncing" || read["state"] == "up_to_date") << answer.json;
  EXPECT_TRUE(hosted_->requests().empty()) << "signed out, the account is not asked";
}

}  // namespace sync_overview_test
}  // namespace corvane::commands::sync
