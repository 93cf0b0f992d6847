// The microphone users watch over the sound server's recording streams.
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "qarn_detect/proc_fs.hpp"
#include "qarn_detect/watch.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"
#include "qarn_support/text.hpp"

namespace qarn_detect {

using qarn_audio::device_layer::Host;
using qarn_audio::device_layer::RecordingClient;

namespace {

constexpr std::string_view kTarget = "qarn_detect::watch";
constexpr std::string_view kListStep = "list the recording streams";
constexpr std::string_view kSpawnStep = "spawn";
constexpr int kReadAttempts = 3;

}  // namespace

// What wakes the thread: a poke (look again) or the stop; the thread clears
// `alive` as it ends.
struct MicProcessWatcher::Wake {
  std::mutex mutex;
  std::condition_variable signal;
  bool poked = false;
  bool stop = false;
  std::atomic<bool> alive{true};

  void poke() {
    {
      std::lock_guard lock(mutex);
      poked = true;
    }
    signal.notify_one();
  }
};

procs::MicUsers users_of(const std::vector<RecordingClient>& clients) {
  const auto me = static_cast<std::uint32_t>(::getuid());
  std::vector<procs::MicProcess> found;
  for (const auto& client : clients) {
    const auto pid = static_cast<std::int32_t>(client.pid);
    if (pid <= 0) continue;
    // A process whose owner cannot be read stays in the list.
    if (auto owner = proc_fs::owner(pid); owner && *owner != me) continue;
    procs::MicProcess process{.pid = pid};
    if (!qarn_support::trim(client.application_id).empty()) process.bundle_id = client.application_id;
    process.exe = proc_fs::exe_path(pid);
    process.app_bundle_id = proc_fs::package_id(pid);
    found.push_back(std::move(process));
  }
  return procs::MicUsers(std::move(found));
}

qarn_support::Result<std::vector<RecordingClient>, Error> recording_streams(Host& host) {
  for (int attempt = 1;; ++attempt) {
    auto streams = host.recording();
    if (streams) return std::move(*streams);
    if (attempt == kReadAttempts) return std::unexpected(Error{kListStep, -1});
    qarn_log::debug(kTarget, "recording streams read: {}, retrying", streams.error().text());
  }
}

std::vector<std::string> running_image_paths() {
  return proc_fs::running_exe_paths(static_cast<std::uint32_t>(::getuid()));
}

namespace {

// The thread body: look, deliver a changed snapshot, wait for a poke or the
// interval; a failed look ends it.
void watch(Host& host, std::chrono::milliseconds interval, const MicProcessWatcher::Callback& callback,
           MicProcessWatcher::Wake& wake) {
  auto notices = host.watch_recording([&wake] { wake.poke(); });
  if (!notices) qarn_log::warn(kTarget, "mic watcher: no notices of recording streams; polling");
  std::optional<procs::MicUsers> delivered;
  for (;;) {
    auto streams = recording_streams(host);
    if (!streams) {
      qarn_log::warn(kTarget, "mic watcher: {}", streams.error().text());
      break;
    }
    procs::MicUsers users = users_of(*streams);
    if (!delivered || *delivered != users) {
      callback(users);
      delivered = std::move(users);
    }
    std::unique_lock lock(wake.mutex);
    wake.signal.wait_for(lock, interval, [&] { return wake.poked || wake.stop; });
    if (wake.stop) break;
    if (!wake.poked) continue;
    // Fold a burst of notices into one look.
    lock.unlock();
    std::this_thread::sleep_for(kBurstPause);
    lock.lock();
    wake.poked = false;
    if (wake.stop) break;
  }
  // The notices stop before the thread reports its end.
  notices.reset();
}

}  // namespace

qarn_support::Result<std::unique_ptr<MicProcessWatcher>, Error> MicProcessWatcher::start(
    std::shared_ptr<Host> host, std::chrono::milliseconds interval, Callback callback) {
  if (auto first = recording_streams(*host); !first) return std::unexpected(first.error());
  interval = std::max(interval, kShortestPoll);
  auto watcher = std::unique_ptr<MicProcessWatcher>(new MicProcessWatcher());
  watcher->wake_ = std::make_shared<Wake>();
  try {
    watcher->thread_ = qarn_log::spawn_named(
        std::string(kWatchThread), [host, interval, callback = std::move(callback), wake = watcher->wake_] {
          // The flag drops however the body ends, a panic included.
          struct Ended {
            Wake& wake;
            ~Ended() { wake.alive = false; }
          } ended{*wake};
          watch(*host, interval, callback, *wake);
        });
  } catch (const std::system_error& error) {
    return std::unexpected(Error{kSpawnStep, error.code().value()});
  }
  return watcher;
}

MicProcessWatcher::~MicProcessWatcher() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(wake_->mutex);
    wake_->stop = true;
  }
  wake_->signal.notify_one();
  thread_.join();
}

bool MicProcessWatcher::is_alive() const { return thread_.joinable() && wake_->alive; }

}  // namespace qarn_detect
