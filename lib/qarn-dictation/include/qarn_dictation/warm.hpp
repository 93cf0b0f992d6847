// The dictation engine kept warm: a speech-engine child of its own (started
// with the engine program's dictation switch), started ahead of time when a
// take begins, prepared once, handed out for one transcription at a time and
// released after the user's linger time without use.
//
// A `WarmEngine` is a cheap shared handle; every copy refers to one state,
// which lives as long as the last copy or background task. How a child is
// started and how a delay is waited for are given to it, so the desktop
// program starts the real engine with its breaker and tests use a scripted
// engine and a clock of their own.
//
// The release rule: every prewarm raises a generation counter, and every
// transcription raises it when it starts and when it ends; a release
// scheduled at generation g acts only if, when its delay is over, the
// generation is still g and no transcription runs. So a release scheduled
// before or during a take never acts, and the take schedules its own.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qarn_dictation/error.hpp"
#include "qarn_dictation/settings.hpp"
#include "qarn_engine_proto/client.hpp"

namespace qarn_dictation::warm {

using qarn_engine_proto::Awaitable;
using EnginePtr = std::shared_ptr<qarn_engine_proto::Engine>;
// Starts a new dictation engine child.
using StartFn = std::function<qarn_engine_proto::Result<EnginePtr>()>;
// Waits for a duration on the run time.
using SleepFn = std::function<Awaitable<void>(std::chrono::milliseconds)>;

// The longest take until set_max_len says otherwise.
inline constexpr std::chrono::seconds kDefaultMaxLen{300};
// A prewarmed engine stays at least the longest take plus this, so a take
// started by the prewarm finds it loaded.
inline constexpr std::chrono::seconds kPrewarmMargin{30};

// The dictation child's request time-out (the pipeline's engine has 600 s).
inline constexpr std::chrono::seconds kRequestTimeout{120};
inline constexpr std::chrono::seconds kModelTimeout{3600};
inline constexpr std::uint64_t kMaxEventLine = 64ull * 1024 * 1024;

class WarmEngine {
 public:
  // Starts nothing. Background tasks run on `executor`; without `sleep`,
  // delays are waited for with a steady timer there.
  static WarmEngine with_spawn(boost::asio::any_io_executor executor, StartFn start, settings::KeepWarm keep_warm,
                               SleepFn sleep = {});

  // The longest take (DictationSettings::max_len), which delays the release
  // after a prewarm.
  void set_max_len(std::chrono::milliseconds max_len);
  // A release already scheduled keeps its own delay.
  void set_keep_warm(settings::KeepWarm keep_warm);
  void set_error(std::optional<std::string> error);
  // The failure of the latest prewarm or transcription; none after a success.
  std::optional<std::string> last_error() const;
  // None: never released by time.
  std::optional<std::chrono::milliseconds> linger() const;

  // Gets the engine started and prepared in the background, then schedules
  // its release after the longest take plus kPrewarmMargin, or the linger
  // time when that is longer. Returns at once.
  void prewarm();
  // Releases the engine after `delay` unless it is used meanwhile; none does
  // nothing.
  void schedule_release(std::optional<std::chrono::milliseconds> delay);

  // The engine, started and prepared.
  Awaitable<Result<EnginePtr>> ready();
  // One transcription of a recorded take with the take's vocabulary terms.
  // A failed request keeps the child but prepares it again before its next
  // use. The caller then calls set_error and schedule_release(linger()).
  Awaitable<Result<qarn_engine_proto::TranscribeResult>> transcribe(std::filesystem::path audio,
                                                                    std::vector<std::string> lexicon);
  // Lets the child go; the next use starts a new one. A failure only logs.
  Awaitable<void> release();

  // Whether a child is kept now.
  Awaitable<bool> loaded();

  struct Shared;

 private:
  explicit WarmEngine(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// How the dictation child is started: the engine program with the models
// folder and the dictation switch; the start function adds the dictation
// model when it is not the default one.
qarn_engine_proto::EngineCommand command(const std::filesystem::path& engine_program,
                                         const std::filesystem::path& models_dir);

}  // namespace qarn_dictation::warm
