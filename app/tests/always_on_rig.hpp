// Always-on listening without devices or waiting: a clock the test moves, a
// microphone whose sources it scripts, a library in a throw-away folder and
// the detection service and `AlwaysOn` registered as the back-end start
// registers them, with the screen lock, the free disk space and the wall
// clock in the test's hands.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "app_test_support.hpp"
#include "corvane/detect/always_on.hpp"
#include "corvane/detect/always_on_listener.hpp"
#include "corvane/detect/screen_lock.hpp"
#include "corvane/detect/service.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_audio/source.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "recorder_test_support.hpp"

namespace always_on_rig {

namespace fs = std::filesystem;
using namespace corvane::detect;
using qarn_audio::source::Chunk;
using qarn_audio::source::Lost;
using qarn_audio::source::Next;
using qarn_audio::source::Silent;

class HandClock final : public qarn_audio::source::Clock {
 public:
  std::uint64_t now_ms() const override { return now_us() / 1'000; }
  std::uint64_t now_us() const override { return us_.load(); }
  void sleep_ms(std::uint64_t ms) const override { us_ += ms * 1'000; }
  void advance(std::uint64_t ms) { us_ += ms * 1'000; }

 private:
  mutable std::atomic<std::uint64_t> us_{0};
};

// 16 kHz mono audio of `ms` at `level` (0.1 counts as speech), captured at
// `at_ms`.
inline Chunk audio(std::uint64_t at_ms, std::uint64_t ms, float level) {
  return Chunk{std::vector<float>(ms * 16, level), at_ms, 16'000, 1};
}

// Chunks of 300 ms from `from_ms` to `to_ms`.
inline std::vector<Next> audio_run(std::uint64_t from_ms, std::uint64_t to_ms, float level) {
  std::vector<Next> out;
  for (std::uint64_t t = from_ms; t < to_ms; t += 300) out.emplace_back(audio(t, std::min<std::uint64_t>(300, to_ms - t), level));
  return out;
}

// The microphones the listener opens: each open takes the next script, and
// fails while none is left. A source gives its items (audio once the clock
// has passed its end) and then reports quiet every 100 ms.
struct MicScript {
  std::mutex mutex;
  std::deque<std::vector<Next>> scripts;
  std::vector<std::uint64_t> opened_at;
  std::size_t opens = 0;

  void add(std::vector<Next> items) {
    std::lock_guard lock(mutex);
    scripts.push_back(std::move(items));
  }
};

class ScriptedSource final : public qarn_audio::source::FrameSource {
 public:
  ScriptedSource(std::vector<Next> items, std::shared_ptr<HandClock> clock)
      : items_(items.begin(), items.end()), clock_(std::move(clock)) {}
  Next next() override {
    if (items_.empty()) {
      // A live source hears nothing for 100 ms, then says so.
      clock_->advance(100);
      return Silent{clock_->now_ms()};
    }
    Next item = std::move(items_.front());
    items_.pop_front();
    // Audio arrives once it has been captured.
    if (const auto* chunk = std::get_if<Chunk>(&item)) {
      const std::uint64_t ends = chunk->at_ms + chunk->samples.size() / 16;
      if (clock_->now_ms() < ends) clock_->advance(ends - clock_->now_ms());
    }
    return item;
  }

 private:
  std::deque<Next> items_;
  std::shared_ptr<HandClock> clock_;
};

class ScriptedMics final : public qarn_audio::source::SourceFactory {
 public:
  ScriptedMics(std::shared_ptr<MicScript> script, std::shared_ptr<HandClock> clock)
      : script_(std::move(script)), clock_(std::move(clock)) {}
  qarn_audio::Result<std::unique_ptr<qarn_audio::source::FrameSource>> open() override {
    std::lock_guard lock(script_->mutex);
    script_->opened_at.push_back(clock_->now_ms());
    if (script_->scripts.empty()) return std::unexpected(qarn_audio::Error::device("no such microphone"));
    ++script_->opens;
    auto items = std::move(script_->scripts.front());
    script_->scripts.pop_front();
    return std::make_unique<ScriptedSource>(std::move(items), clock_);
  }

 private:
  std::shared_ptr<MicScript> script_;
  std::shared_ptr<HandClock> clock_;
};

inline constexpr std::int64_t kWallStart = 1'750'000'000'000;

struct Rig {
  corvane::testing::TempDir dir{"always-on"};
  corvane::testing::RecorderRig recorder;
  corvane::testing::RecordingApp app;
  std::shared_ptr<HandClock> clock = std::make_shared<HandClock>();
  std::shared_ptr<MicScript> mics = std::make_shared<MicScript>();
  std::shared_ptr<corvane::state::AppState> shared = std::make_shared<corvane::state::AppState>();
  std::atomic<bool> locked{false};
  // None: the disk cannot be asked.
  std::optional<std::uint64_t> free_bytes = 100ULL << 30;
  std::mutex free_mutex;

  // `adjust` may swap any of the test's seams for the program's own.
  explicit Rig(always_on::AlwaysOnSettings settings, const std::function<void(always_on::Seams&)>& adjust = {}) {
    auto db = qarn_core::Db::open(dir.path() / "corvane.db");
    if (!db) throw std::runtime_error(db.error().message());
    shared->db = std::make_shared<qarn_core::Db>(std::move(*db));
    shared->data_dir = dir.path();
    shared->recorder = recorder.rec;
    shared->settings_cell = std::make_shared<corvane::state::SharedSettings>();
    shared->settings_cell->value.device_name = "Desk";
    app.states().manage(shared);
    service::Inner inner;
    inner.settings.always_on = settings;
    app.states().manage(std::make_shared<service::DetectService>(dir.path() / "detect.json", std::move(inner)));
    auto chosen = seams();
    if (adjust) adjust(chosen);
    app.states().manage(std::make_shared<always_on::AlwaysOn>(false, std::move(chosen)));
  }

  always_on::Seams seams() {
    return always_on::Seams{
        .clock = [this] { return std::shared_ptr<qarn_audio::source::Clock>(clock); },
        .microphones = [this](corvane::App&, std::shared_ptr<const qarn_audio::source::Clock>) {
          return std::unique_ptr<qarn_audio::source::SourceFactory>(std::make_unique<ScriptedMics>(mics, clock));
        },
        // A registered reader answers in place of the test's flag.
        .screen_locked = [this](corvane::App& app) -> qarn_support::Result<bool, std::string> {
          if (auto reader = app.states().get<ScreenLock>()) return reader->locked();
          return locked.load();
        },
        .disk_free = [this](const fs::path&) -> qarn_support::Result<std::uint64_t, std::string> {
          std::lock_guard lock(free_mutex);
          if (!free_bytes) return std::unexpected(std::string("no disk"));
          return *free_bytes;
        },
        .wall_ms = [this] { return kWallStart + static_cast<std::int64_t>(clock->now_ms()); },
    };
  }
  void set_free(std::optional<std::uint64_t> bytes) {
    std::lock_guard lock(free_mutex);
    free_bytes = bytes;
  }

  std::shared_ptr<always_on::AlwaysOn> control() { return app.states().get<always_on::AlwaysOn>(); }
  // The detection settings alone; `on_settings_changed` then follows them.
  void store_settings(always_on::AlwaysOnSettings settings) {
    app.states().get<service::DetectService>()->with_inner(
        [&](service::Inner& inner) { inner.settings.always_on = settings; });
  }
  // The settings in force for a listener the test drives itself.
  void set_settings(always_on::AlwaysOnSettings settings) {
    store_settings(settings);
    control()->apply_settings(settings);
  }
  // A listener as the listening thread makes it, without the thread.
  std::unique_ptr<always_on::Listener> listener() {
    control()->apply_settings(app.states().get<service::DetectService>()->settings().always_on);
    return always_on::Listener::make(app, clock, std::make_unique<ScriptedMics>(mics, clock));
  }
  // Passes until the clock reaches `until_ms`, the clock moving by each wait.
  void run(always_on::Listener& listener, std::uint64_t until_ms) {
    while (clock->now_ms() < until_ms) {
      auto wait = listener.pass();
      ASSERT_TRUE(wait) << "listening stopped";
      control()->wait_engine(std::chrono::milliseconds(0));
      clock->advance(static_cast<std::uint64_t>(wait->count()));
    }
  }
  std::vector<qarn_core::repo::Meeting> meetings() {
    auto all = qarn_core::repo::MeetingRepo(*shared->db)
                   .list_by_status({qarn_core::repo::Status::recording, qarn_core::repo::Status::processing,
                                    qarn_core::repo::Status::ready, qarn_core::repo::Status::failed});
    if (!all) throw std::runtime_error(all.error().message());
    return *all;
  }
  fs::path folder_of(const std::string& id) const { return dir.path() / "meetings" / id; }
};

}  // namespace always_on_rig
