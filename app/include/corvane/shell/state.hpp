// The shared application state: the one object the desktop program's
// commands, services and threads share. The back-end start opens it once and
// registers it as managed state; it lives until the process ends.
//
// Opening it is also when the settings file is read (or replaced by recovery
// settings), the device's name and class are settled for a first run and the
// meetings whose processing did not finish are found for resumption.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/recording/engine.hpp"
#include "corvane/recording/recorder.hpp"
#include "corvane/recording/shared_settings.hpp"
#include "corvane/shell/start_failure.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_support/async_lock.hpp"
#include "qarn_support/result.hpp"

namespace qarn_core::lexicon {
class Lexicon;
}
namespace qarn_core::pipeline {
class Pipeline;
class PipelineEvents;
}  // namespace qarn_core::pipeline

namespace corvane::state {

inline constexpr std::string_view kTarget = "corvane::state";
// The device name of a first run when the computer has none.
inline constexpr std::string_view kFallbackDeviceName = "this computer";

struct AppState {
  std::shared_ptr<qarn_core::Db> db;
  std::filesystem::path data_dir;
  std::filesystem::path db_path;
  std::filesystem::path settings_path;
  // The settings file was missing, unreadable or malformed at start, so the
  // settings in force came from first-run or recovery defaults.
  std::shared_ptr<std::atomic<bool>> settings_not_loaded;
  std::shared_ptr<SharedSettings> settings_cell;
  // The transcription job runner, with a database connection of its own.
  std::shared_ptr<qarn_core::pipeline::Pipeline> pipeline;
  std::shared_ptr<recorder::Recorder> recorder;
  // The sound server the recorder records from; the permission commands ask
  // it too.
  std::shared_ptr<qarn_audio::device_layer::Host> sound_server;
  std::shared_ptr<qarn_engine_proto::Breaker> breaker;
  // The app's CPU speech engine, shared with the pipeline's engine set.
  std::shared_ptr<engine::LazyEngine> engine;
  // Makes refreshes of the models in force follow one another.
  std::shared_ptr<qarn_support::AsyncLock> model_lock;
  std::shared_ptr<std::mutex> dictation_model_mutex;
  // The dictation model in force, which a refresh compares and replaces.
  std::shared_ptr<std::string> dictation_model;

  // A copy of the settings in force.
  qarn_core::settings::Settings settings() const;
};

struct Opened {
  std::shared_ptr<AppState> state;
  // Meetings whose processing did not finish, oldest first.
  std::vector<std::string> resume;
};

// Opens the state for this data folder: the pipeline reports through
// `events`, the recorder records from `sound_server`'s devices and tells
// `status_sink` of every change; an upgrade of the library tells
// `upgrade_progress` how far it is. The error is a sentence for the user,
// with whether starting again can help.
qarn_support::Result<Opened, StartFailure> open_with_breaker(const std::filesystem::path& data_dir,
                                                    std::shared_ptr<qarn_core::pipeline::PipelineEvents> events,
                                                    recorder::Recorder::Sink status_sink,
                                                    std::shared_ptr<qarn_engine_proto::Breaker> breaker,
                                                    std::shared_ptr<qarn_audio::device_layer::Host> sound_server,
                                                    qarn_core::UpgradeProgress upgrade_progress = {});

// The pipeline's vocabulary corrector for the settings' word list.
std::shared_ptr<const qarn_core::lexicon::Lexicon> lexicon(const qarn_core::settings::Settings& settings);

// Re-derives the speech models in force after a change of settings or model
// choices: swaps the CPU engine's command when it differs and answers whether
// the dictation model changed. Refreshes run one at a time under the model
// lock, each with the settings in force when its turn comes.
qarn_engine_proto::Awaitable<bool> refresh_models(const AppState& state);

// "brumvel" when the name's ASCII letters and digits, lower-cased, spell
// exactly that word; otherwise "other".
qarn_core::settings::DeviceClass device_class_for(std::string_view device_name);

// The computer's name, or "this computer" when it has none or only spaces.
std::string device_name_from(const std::optional<std::string>& computer_name);

// The user's short display name: the first name with its first character
// upper-cased; "You" without one.
std::string profile_name();
std::string profile_name_from(std::string_view first_name);

// The ids whose meeting is not an always-on conversation; a missing meeting
// or one that cannot be read stays in the list (a read error is logged under
// "always-on resume filter"). Opening the state resumes only these; the
// always-on queue takes up the others.
std::vector<std::string> not_always_on(const qarn_core::Db& db, std::vector<std::string> meeting_ids);

// `settings.json` -> `settings.json.unreadable-<unix ms>`.
std::filesystem::path aside_path(const std::filesystem::path& settings_path, std::int64_t unix_ms);

}  // namespace corvane::state
