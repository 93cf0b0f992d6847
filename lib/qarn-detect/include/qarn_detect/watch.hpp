// The microphone users watch: a thread that asks the sound server which
// programs record from an input, turns them into `MicUsers` snapshots and
// hands every changed snapshot to a callback. The server's notices of
// recording streams wake it; it also looks again every interval, so a
// server without notices is still followed. A failed look ends the thread;
// restarting it is the caller's decision.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qarn_audio/device_layer.hpp"
#include "qarn_detect/error.hpp"
#include "qarn_detect/procs.hpp"
#include "qarn_support/result.hpp"

namespace qarn_detect {

inline constexpr std::string_view kWatchThread = "qarn-detect-mic-watch";
// An interval at or below this polls at this.
inline constexpr std::chrono::milliseconds kShortestPoll{100};
// Notices come in bursts: the watch waits this long and takes them as one.
inline constexpr std::chrono::milliseconds kBurstPause{40};

// The microphone users among the sound server's recording streams: streams
// without a process id, and processes of other users, are left out; the
// executable and package come from /proc.
procs::MicUsers users_of(const std::vector<qarn_audio::device_layer::RecordingClient>& clients);

// The recording streams, tried three times; the error of the last try.
qarn_support::Result<std::vector<qarn_audio::device_layer::RecordingClient>, Error> recording_streams(
    qarn_audio::device_layer::Host& host);

// The executable paths of this user's running programs.
std::vector<std::string> running_image_paths();

class MicProcessWatcher {
 public:
  using Callback = std::function<void(procs::MicUsers)>;

  // Reads the streams once (failing with that error), then starts the
  // thread; the first snapshot is always delivered.
  static qarn_support::Result<std::unique_ptr<MicProcessWatcher>, Error> start(
      std::shared_ptr<qarn_audio::device_layer::Host> host, std::chrono::milliseconds interval, Callback callback);

  // Stops the thread and waits for it.
  ~MicProcessWatcher();
  MicProcessWatcher(const MicProcessWatcher&) = delete;
  MicProcessWatcher& operator=(const MicProcessWatcher&) = delete;

  // True while the thread runs.
  bool is_alive() const;

  struct Wake;

 private:
  MicProcessWatcher() = default;

  std::shared_ptr<Wake> wake_;
  std::thread thread_;
};

}  // namespace qarn_detect
