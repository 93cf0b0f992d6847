// Dictation's start with the desktop program: the back-end start calls
// `start` once, after the app's own global hot key and before the database
// change poller. It loads `dictation.json`, creates the one `Shared`,
// registers the `Dictation` handle, starts the controller thread, creates
// the pill, registers the shortcut and prunes the history. A launch with
// "--toggle-dictation" and the model-choice command reach it through the
// handle.
#pragma once

#include <filesystem>
#include <memory>

#include "corvane/dictation/controller.hpp"
#include "corvane/dictation/dictation.hpp"
#include "corvane/shell/app.hpp"

namespace qarn_engine_proto {
class Breaker;
}

namespace corvane::dictation {

// The handle kept as managed state.
class DictationHandle final : public Dictation {
 public:
  explicit DictationHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  qarn_core::Awaitable<void> release_warm_engine() override;
  bool busy() const override;
  void toggle() override;
  const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  std::shared_ptr<Shared> shared_;
};

// What the controller reaches in the running program: the sound server's
// microphone, the desktop layer's delivery, its global shortcuts (on the main
// thread) for the cancel keys, the pill, the steady clock.
controller::Surroundings live_surroundings(App& app);

// Starts dictation once; a second call does nothing. Failures are logged.
void start(App& app, const std::filesystem::path& data_dir, const std::filesystem::path& settings_path,
           std::shared_ptr<qarn_engine_proto::Breaker> breaker);

// Starts dictation with the given controller surroundings and dictation
// engine start: the body of `start`, which tests call with doubles.
std::shared_ptr<DictationHandle> start_with(App& app, const std::filesystem::path& data_dir,
                                            const std::filesystem::path& settings_path,
                                            controller::Surroundings surroundings,
                                            qarn_dictation::warm::StartFn start_engine);

}  // namespace corvane::dictation
