#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "qarn_detect/watch.hpp"

namespace watch_test {

using namespace std::chrono_literals;
using qarn_audio::device_layer::RecordingClient;
using qarn_detect::MicProcessWatcher;
using qarn_detect::procs::MicUsers;
namespace dl = qarn_audio::device_layer;

// A sound server whose recording streams the test sets; it can fail its
// reads and tell the watch of changes.
class ScriptedServer final : public dl::Host {
 public:
  qarn_audio::Result<std::vector<dl::Device>> inputs() override { return std::vector<dl::Device>{}; }
  qarn_audio::Result<std::vector<dl::Device>> outputs() override { return std::vector<dl::Device>{}; }
  std::optional<dl::Device> default_input() override { return std::nullopt; }
  std::optional<dl::Device> default_output() override { return std::nullopt; }
  qarn_audio::Result<dl::StreamConfig> input_config(const std::string&) override {
    return std::unexpected(qarn_audio::Error::device("none"));
  }
  qarn_audio::Result<std::unique_ptr<dl::InputStream>> build_input(const std::string&, const std::string&,
                                                                   const dl::StreamConfig&,
                                                                   dl::StreamCallbacks) override {
    return std::unexpected(qarn_audio::Error::device("none"));
  }
  bool refuses_recording() override { return false; }
  std::vector<dl::PlayingClient> playing() override { return {}; }

  qarn_audio::Result<std::vector<RecordingClient>> recording() override {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (failing_) return std::unexpected(qarn_audio::Error::device("connection refused"));
    return streams_;
  }
  std::unique_ptr<dl::Subscription> watch_recording(std::function<void()> changed) override {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
    return std::make_unique<dl::Subscription>();
  }

  void set(std::vector<RecordingClient> streams, bool notify) {
    std::function<void()> changed;
    {
      std::lock_guard lock(mutex_);
      streams_ = std::move(streams);
      changed = changed_;
    }
    if (notify && changed) changed();
  }
  void fail() {
    std::lock_guard lock(mutex_);
    failing_ = true;
  }
  int reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  std::mutex mutex_;
  std::vector<RecordingClient> streams_;
  std::function<void()> changed_;
  bool failing_ = false;
  int reads_ = 0;
};

// The snapshots the watch delivered.
struct Delivered {
  std::mutex mutex;
  std::vector<MicUsers> snapshots;

  MicProcessWatcher::Callback callback() {
    return [this](MicUsers users) {
      std::lock_guard lock(mutex);
      snapshots.push_back(std::move(users));
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return snapshots.size();
  }
  MicUsers last() {
    std::lock_guard lock(mutex);
    return snapshots.back();
  }
};

bool soon(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  return done();
}

TEST(MicUsersOf, KeepsStreamsWithAProcessAndReadsItsExecutable) {
  const auto me = static_cast<std::uint32_t>(::getpid());
  const MicUsers users = qarn_detect::users_of({RecordingClient{0, "pacat", ""},
                                                RecordingClient{me, "qarn_detect_tests", "org.example.Test"},
                                                RecordingClient{me, "qarn_detect_tests", "   "}});
  ASSERT_EQ(users.processes().size(), 1u) << "a stream without a pid is nobody's; one process counts once";
  const auto& process = users.processes()[0];
  EXPECT_EQ(process.pid, static_cast<std::int32_t>(me));
  EXPECT_EQ(process.exe_name(), "qarn_detect_tests");
  EXPECT_EQ(process.app_bundle_id, std::nullopt);
}

TEST(MicProcessWatcher, DeliversTheFirstSnapshotAndThenOnlyChangesOnNotice) {
  auto server = std::make_shared<ScriptedServer>();
  Delivered delivered;
  auto watcher = MicProcessWatcher::start(server, 10s, delivered.callback());
  ASSERT_TRUE(watcher);
  ASSERT_TRUE(soon([&] { return delivered.count() == 1; }));
  EXPECT_TRUE(delivered.last().processes().empty()) << "an empty first snapshot is delivered";
  EXPECT_TRUE((*watcher)->is_alive());

  // The same streams again: a notice makes the watch look, but it delivers
  // nothing new.
  const int before = server->reads();
  server->set({}, true);
  ASSERT_TRUE(soon([&] { return server->reads() > before; }));
  const auto me = static_cast<std::uint32_t>(::getpid());
  server->set({RecordingClient{me, "qarn_detect_tests", ""}}, true);
  ASSERT_TRUE(soon([&] { return delivered.count() == 2; })) << "a notice is followed long before the interval";
  EXPECT_EQ(delivered.last().processes().size(), 1u);
  EXPECT_EQ(delivered.count(), 2u);
}

TEST(MicProcessWatcher, PollsAtLeastEveryTenthOfASecond) {
  auto server = std::make_shared<ScriptedServer>();
  Delivered delivered;
  auto watcher = MicProcessWatcher::start(server, 0ms, delivered.callback());
  ASSERT_TRUE(watcher);
  std::this_thread::sleep_for(550ms);
  // One read at the start, one at the thread's start, then one per 100 ms
  // (fewer on a busy machine, never more).
  EXPECT_GE(server->reads(), 3);
  EXPECT_LE(server->reads(), 9);
}

TEST(MicProcessWatcher, EndsWhenTheServerCannotBeReadAndSaysWhy) {
  auto server = std::make_shared<ScriptedServer>();
  server->fail();
  Delivered delivered;
  auto refused = MicProcessWatcher::start(server, 100ms, delivered.callback());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "list the recording streams failed (Linux error -1).");
  EXPECT_EQ(server->reads(), 3) << "three tries";

  auto healthy = std::make_shared<ScriptedServer>();
  auto watcher = MicProcessWatcher::start(healthy, 100ms, delivered.callback());
  ASSERT_TRUE(watcher);
  healthy->fail();
  EXPECT_TRUE(soon([&] { return !(*watcher)->is_alive(); }));
}

}  // namespace watch_test
