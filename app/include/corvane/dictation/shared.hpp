// The one object through which every part of dictation meets: the shortcut
// handler and the front-end commands send messages to the controller through
// it, the controller reads the settings and publishes the state event
// "dictation://state" through it, and the sync transfer gate asks the handle
// `Dictation` whether dictation is busy. The start-up creates it once; it
// lives until the process ends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/dictation/messages.hpp"
#include "corvane/shell/app.hpp"
#include "qarn_dictation/deliver.hpp"
#include "qarn_dictation/settings.hpp"
#include "qarn_dictation/warm.hpp"
#include "qarn_support/async_lock.hpp"

namespace corvane::dictation {

inline constexpr std::string_view kTarget = "corvane::dictation";
inline constexpr std::string_view kStateEvent = "dictation://state";
// The dictation model while the application state is not there yet.
inline constexpr std::string_view kDefaultModel = "parakeet-tdt-0.6b-v2-int8";
inline constexpr std::string_view kVadModel = "silero-vad";

enum class Phase { Idle, Listening, Transcribing, Done, Error, Cancelled };
// "idle", "listening", "transcribing", "done", "error" or "cancelled".
std::string_view to_text(Phase phase);

// The payload of "dictation://state" and the answer of `dictation_status`.
struct StatePayload {
  std::uint64_t seq = 0;  // set by Shared::emit
  Phase phase = Phase::Idle;
  float level = 0;
  std::uint64_t elapsed_ms = 0;
  std::optional<std::string> preview;
  std::optional<std::string> message;
  // Written as "paste", "copy" or null; `None` is null too.
  qarn_dictation::deliver::Used output = qarn_dictation::deliver::Used::None;

  friend bool operator==(const StatePayload&, const StatePayload&) = default;
};

// Every key, in the order seq, phase, level, elapsedMs, preview, message,
// output; absent values as null.
std::string to_json(const StatePayload& payload);

// What is registered with the desktop's global shortcuts.
struct Registration {
  std::optional<std::string> registered;
  std::optional<std::string> problem;
  std::optional<std::string> paused;
};

struct Shared {
  Shared(App& app, std::filesystem::path settings_path, std::filesystem::path data_dir,
         qarn_dictation::warm::WarmEngine warm, std::shared_ptr<std::mutex> model_mutex,
         std::shared_ptr<std::string> model, qarn_dictation::settings::DictationSettings settings,
         std::shared_ptr<controller::Channel> sender, boost::asio::any_io_executor executor);

  App& app;
  const std::filesystem::path settings_path;
  const std::filesystem::path data_dir;
  const std::filesystem::path models_dir;
  qarn_dictation::warm::WarmEngine warm;
  // The dictation model in force; the same cell as AppState's when it exists.
  const std::shared_ptr<std::mutex> model_mutex;
  const std::shared_ptr<std::string> model;

  mutable std::mutex settings_mutex;
  qarn_dictation::settings::DictationSettings settings_value;
  mutable std::mutex registration_mutex;
  Registration registration;
  mutable std::mutex sender_mutex;
  std::shared_ptr<controller::Channel> sender;
  mutable std::mutex last_mutex;
  StatePayload last;
  std::atomic<std::uint64_t> seq{0};
  std::atomic<std::uint64_t> pause_gen{0};
  // How a shortcut pause waits out its time: a plain sleep, or the test's
  // clock.
  std::function<void(std::chrono::milliseconds)> pause_sleep;
  // Held while models download, so that one download runs at a time.
  qarn_support::AsyncLock fetch_lock;

  // Dropped without a word when the controller has gone.
  void send(controller::Msg msg);
  qarn_dictation::settings::DictationSettings settings() const;
  // Numbers, stores and publishes one payload.
  void emit(StatePayload payload);
  StatePayload last_state() const;
  std::string model_id() const;
  bool model_ready() const;
  // The dictation model and "silero-vad", those not installed, in that order.
  std::vector<std::string> missing_models() const;
};

// The ids among `ids` that are not installed in `models_dir`, in order.
std::vector<std::string> missing_of(const std::filesystem::path& models_dir, const std::vector<std::string>& ids);

}  // namespace corvane::dictation
