// A scripted recorder backend and capture: meetings and folders in memory,
// levels and elapsed time set by the test, failures switched on by hand.
#pragma once

#include <atomic>
#include <future>
#include <mutex>

#include "app_test_support.hpp"
#include "corvane/recording/recorder.hpp"
#include "corvane/shell/state.hpp"

namespace corvane::testing {

struct FakeCapture final : recorder::Capture {
  struct Shared {
    std::atomic<float> mic{0}, system{0};
    std::atomic<std::uint64_t> elapsed{0};
    std::atomic<int> pause_calls{0};
    std::atomic<bool> stop_fails{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> stop_requests{0};
    // A track that could not be written: the capture then stops itself
    // and its stop fails with the fault's sentence.
    std::atomic<recorder::CaptureFault> fault{recorder::CaptureFault::None};
    // When set, stop blocks until it is fulfilled.
    std::shared_future<void> stop_gate;
  };
  std::shared_ptr<Shared> shared;

  std::pair<float, float> levels() const override { return {shared->mic.load(), shared->system.load()}; }
  std::uint64_t elapsed_ms() const override { return shared->elapsed.load(); }
  void request_stop() override { ++shared->stop_requests; }
  qarn_support::Result<std::uint64_t, std::string> stop() override {
    if (shared->stop_gate.valid()) shared->stop_gate.wait();
    shared->stopped = true;
    if (auto fault = shared->fault.load(); fault != recorder::CaptureFault::None)
      return std::unexpected(recorder::capture_fault_sentence(fault, shared->elapsed.load()));
    if (shared->stop_fails) return std::unexpected(std::string(recorder::kNotStoppedCleanly));
    return shared->elapsed.load() + 7;
  }
  void set_paused(bool) override { ++shared->pause_calls; }
  recorder::CaptureFault fault() const override { return shared->fault.load(); }
};

struct FakeBackend final : recorder::Backend {
  std::mutex mutex;
  std::int64_t now = 1'700'000'000'000;
  std::optional<std::uint64_t> free;
  bool create_fails = false, capture_fails = false, finish_fails = false;
  int created = 0;
  std::vector<std::string> discarded, processed;
  // What each meeting of `processed` was handed over with.
  std::vector<recorder::HandOver> hand_overs;
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> finished;
  std::vector<recorder::Source> sources;
  std::shared_ptr<FakeCapture::Shared> capture = std::make_shared<FakeCapture::Shared>();

  std::int64_t now_ms() override { return now; }
  qarn_support::Result<recorder::CreatedMeeting, std::string> create_meeting(recorder::Source source,
                                                                      std::int64_t) override {
    std::lock_guard lock(mutex);
    if (create_fails) return std::unexpected(std::string(recorder::kMeetingNotSaved));
    sources.push_back(source);
    ++created;
    return recorder::CreatedMeeting{"01J0000000000000000000000" + std::to_string(created % 10), "/nowhere"};
  }
  qarn_support::Result<std::unique_ptr<recorder::Capture>, std::string> start_capture(const std::filesystem::path&) override {
    if (capture_fails) return std::unexpected(std::string(recorder::kCaptureNotStarted));
    auto c = std::make_unique<FakeCapture>();
    c->shared = capture;
    return std::unique_ptr<recorder::Capture>(std::move(c));
  }
  void discard_meeting(const std::string& id, const std::filesystem::path&) override {
    std::lock_guard lock(mutex);
    discarded.push_back(id);
  }
  qarn_support::Result<void, std::string> finish_meeting(const std::string& id, std::int64_t end, std::int64_t d) override {
    std::lock_guard lock(mutex);
    if (finish_fails) return std::unexpected(std::string(recorder::kEndNotSaved));
    finished.emplace_back(id, end, d);
    return {};
  }
  void process(const std::string& id, recorder::HandOver hand_over) override {
    std::lock_guard lock(mutex);
    processed.push_back(id);
    hand_overs.push_back(std::move(hand_over));
  }
  // The meetings handed over so far: the blocking pool hands them over
  // while the test reads.
  std::vector<std::string> processed_ids() {
    std::lock_guard lock(mutex);
    return processed;
  }
  std::optional<std::uint64_t> free_space() override {
    std::lock_guard lock(mutex);
    return free;
  }
  // The room a stopped meeting's transcription asks for; none unknown.
  std::optional<std::uint64_t> room;
  std::optional<std::uint64_t> room_to_process(const std::string&) override {
    std::lock_guard lock(mutex);
    return room;
  }
};

// A recorder over a fake backend that keeps every status it pushed. What its
// sink and gate reach is shared with the recorder: a start or stop the
// program runs on the blocking pool can still push its last status after the
// test that asked for it is over.
struct RecorderRig {
  struct Seen {
    std::atomic<bool> installing{false};
    std::mutex mutex;
    std::vector<recorder::RecordingStatus> pushed;
  };
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  std::shared_ptr<recorder::Recorder> rec = std::make_shared<recorder::Recorder>(
      backend,
      [seen = seen](const recorder::RecordingStatus& s) {
        std::lock_guard lock(seen->mutex);
        seen->pushed.push_back(s);
      },
      [seen = seen] { return seen->installing.load(); });

  void set_installing(bool installing) { seen->installing = installing; }
  std::vector<recorder::RecordingStatus> statuses() {
    std::lock_guard lock(seen->mutex);
    return seen->pushed;
  }
};

// An application handle whose shared state holds the rig's recorder, as
// the back-end start registers it: for the shell's services that find the
// recorder there.
struct RecorderShell {
  RecorderRig rig;
  RecordingApp app;
  RecorderShell() {
    auto shared = std::make_shared<state::AppState>();
    shared->recorder = rig.rec;
    app.states().manage(shared);
  }
};

}  // namespace corvane::testing
