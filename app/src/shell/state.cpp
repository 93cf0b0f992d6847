// The shared application state: the one object the desktop program's commands, services and threads share.
#include "corvane/shell/state.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <boost/asio/io_context.hpp>
#include <system_error>

#include "corvane/recording/disk.hpp"
#include "corvane/recording/engine.hpp"
#include "corvane/recording/pipeline_jobs.hpp"
#include "corvane/shell/core_errors.hpp"
#include "corvane/shell/meeting_folders.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/shell/start_failure.hpp"
#include "corvane/shell/sys_macos.hpp"
#include "qarn_audio/device_layer.hpp"
#include "qarn_core/enroll/temp_folder.hpp"
#include "qarn_core/library/atomic_file.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_core/pipeline/files.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_core/vocabulary/lexicon.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"
#include "qarn_support/blocking.hpp"
#include "qarn_support/text.hpp"

namespace corvane::state {

namespace fs = std::filesystem;
using qarn_core::pipeline::Pipeline;
using qarn_core::settings::DeviceClass;
using qarn_core::settings::Settings;

qarn_core::settings::Settings AppState::settings() const {
  std::lock_guard lock(settings_cell->mutex);
  return settings_cell->value;
}

DeviceClass device_class_for(std::string_view device_name) {
  std::string folded;
  for (char c : device_name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 && std::isalnum(byte)) folded.push_back(qarn_support::ascii_lower(c));
  }
  return folded == "brumvel" ? DeviceClass::Brumvel : DeviceClass::Other;
}

std::string device_name_from(const std::optional<std::string>& computer_name) {
  if (!computer_name || qarn_core::trim(*computer_name).empty()) return std::string(kFallbackDeviceName);
  return *computer_name;
}

std::string profile_name_from(std::string_view first_name) {
  const std::string_view name = qarn_core::trim(first_name);
  if (name.empty()) return "You";
  std::int32_t offset = 0;
  UChar32 first = 0;
  U8_NEXT(name.data(), offset, static_cast<std::int32_t>(name.size()), first);
  if (first < 0) return std::string(name);  // not UTF-8 at its start: leave it as it is
  const UChar32 upper = u_toupper(first);
  char buffer[U8_MAX_LENGTH];
  std::int32_t length = 0;
  UBool error = false;
  U8_APPEND(buffer, length, U8_MAX_LENGTH, upper, error);
  if (error) return std::string(name);
  return std::string(buffer, static_cast<std::size_t>(length)) + std::string(name.substr(offset));
}

std::string profile_name() { return profile_name_from(sys_macos::first_name()); }

qarn_engine_proto::Awaitable<bool> refresh_models(const AppState& state) {
  auto held = co_await state.model_lock->lock();
  if (!held) co_return false;  // the caller gave up while waiting
  const Settings settings = state.settings();
  struct InForce {
    engine::SpeechModels models;
    qarn_engine_proto::EngineCommand command;
  };
  // Reading the model choices touches files, so it runs on the blocking pool.
  auto work = [data_dir = state.data_dir, settings]() {
    InForce in_force{.models = engine::speech_models(data_dir, settings)};
    in_force.command = engine::onnx_command(engine::onnx_exe(), data_dir / engine::kModelsFolder);
    engine::push_asr_model(in_force.command.args, in_force.models.cpu_transcription);
    return in_force;
  };
  auto in_force = co_await qarn_support::blocking(std::move(work));
  if (!in_force) {
    qarn_log::error(kTarget, "cannot read the models in force: {}", in_force.error().what);
    co_return false;
  }

  const std::string transcription = in_force->models.cpu_transcription;
  if (co_await state.engine->set_command(std::move(in_force->command)))
    qarn_log::info(kTarget, "transcripts use {} from the next job", transcription);

  std::lock_guard lock(*state.dictation_model_mutex);
  if (*state.dictation_model == in_force->models.dictation) co_return false;
  *state.dictation_model = in_force->models.dictation;
  qarn_log::info(kTarget, "dictation uses {} from its next start", *state.dictation_model);
  co_return true;
}

fs::path aside_path(const fs::path& settings_path, std::int64_t unix_ms) {
  fs::path aside = settings_path;
  aside.replace_extension("json.unreadable-" + std::to_string(unix_ms));
  return aside;
}

namespace {

// The opening rule of both connections: the log names the purpose, the user
// sees one sentence.
qarn_support::Result<qarn_core::Db, StartFailure> open_db(const fs::path& data_dir, const fs::path& path,
                                                          std::string_view purpose,
                                                          const qarn_core::OpenOptions& options = {}) {
  auto db = qarn_core::Db::open(path, options);
  if (!db) {
    qarn_log::error(kTarget, "cannot open {} for {}: {}", path.string(), purpose, db.error().log_text());
    return std::unexpected(start_failure::database_failure(db.error(), data_dir, "opened"));
  }
  return std::move(*db);
}

// Whether the file reads and parses as settings, with nothing but white space
// after the value; the value itself is not kept.
bool settings_file_loads(const fs::path& path) {
  auto bytes = qarn_core::read_file(path);
  return bytes && Settings::from_json(*bytes).has_value();
}

void save_or_log(const Settings& settings, const fs::path& path) {
  if (auto saved = settings.save(path); !saved)
    qarn_log::error(kTarget, "cannot save {}: {}", path.string(), saved.error().message());
}

// The settings in force at start: the file's, a first run's, or the recovery
// settings when the file cannot be used (moved aside first, so that it is
// never overwritten while it is still the only copy).
Settings load_settings(const fs::path& path, const std::string& device_name, DeviceClass device_class,
                       bool database_existed) {
  auto loaded = Settings::load_for_start(path, device_name, device_class, database_existed);
  if (loaded) {
    if (loaded->needs_save) save_or_log(loaded->settings, path);
    return std::move(loaded->settings);
  }
  const fs::path aside = aside_path(path, qarn_core::now_ms());
  qarn_log::error(kTarget, "settings file {} is unreadable ({}); moved to {} and using defaults", path.string(),
                  loaded.error().message(), aside.string());
  Settings recovery = Settings::after_unreadable_file(device_name, device_class);
  std::error_code moved;
  fs::rename(path, aside, moved);
  if (moved) {
    qarn_log::error(kTarget, "cannot move the settings file aside, so it is kept: {}", moved.message());
    return recovery;
  }
  save_or_log(recovery, path);
  return recovery;
}

// Removes the folders that deletions left behind. A library that is new at
// this start, or holds no meeting, may be a deleted or replaced database: the
// sweep would take every recording for a deleted meeting's, so it waits.
void sweep_deleted_meetings(const qarn_core::Db& db, const fs::path& data_dir, bool database_existed) {
  if (!database_existed) {
    qarn_log::info(kTarget, "start-up sweep skipped: the library is new");
    return;
  }
  auto some = qarn_core::repo::MeetingRepo(db).list({.limit = 1});
  if (!some) {
    qarn_log::warn(kTarget, "start-up sweep skipped: {}", some.error().message());
    return;
  }
  if (some->empty()) {
    qarn_log::info(kTarget, "start-up sweep skipped: the library holds no meeting");
    return;
  }
  const std::size_t removed = meeting_folders::sweep_deleted(db, data_dir);
  if (removed > 0) qarn_log::info(kTarget, "removed {} folder(s) of deleted meetings", removed);
}

}  // namespace

std::vector<std::string> not_always_on(const qarn_core::Db& db, std::vector<std::string> meeting_ids) {
  const qarn_core::repo::MeetingRepo meetings(db);
  std::erase_if(meeting_ids, [&](const std::string& id) {
    auto meeting = meetings.get(id);
    if (!meeting) {
      core_errors::log_core_error("always-on resume filter", meeting.error());
      return false;
    }
    return *meeting && (*meeting)->source == qarn_core::repo::Source::always_on;
  });
  return meeting_ids;
}

std::shared_ptr<const qarn_core::lexicon::Lexicon> lexicon(const Settings& settings) {
  return std::make_shared<const qarn_core::lexicon::Lexicon>(
      settings.lexicon, qarn_core::lexicon::default_mishearings_for(settings.lexicon));
}

qarn_support::Result<Opened, StartFailure> open_with_breaker(const fs::path& data_dir,
                                                    std::shared_ptr<qarn_core::pipeline::PipelineEvents> events,
                                                    recorder::Recorder::Sink status_sink,
                                                    std::shared_ptr<qarn_engine_proto::Breaker> breaker,
                                                    std::shared_ptr<qarn_audio::device_layer::Host> sound_server,
                                                    qarn_core::UpgradeProgress upgrade_progress) {
  if (auto registered = qarn_core::paths::init(data_dir); !registered)
    qarn_log::warn(kTarget, "{}", registered.error().message());

  auto state = std::make_shared<AppState>();
  state->data_dir = data_dir;
  state->db_path = data_dir / qarn_core::paths::kDatabaseFile;
  std::error_code probe_error;
  const bool database_existed = fs::exists(state->db_path, probe_error);

  // The first connection upgrades the library; the pipeline's finds it done.
  auto db = open_db(data_dir, state->db_path, "the UI", {.on_upgrade_progress = std::move(upgrade_progress)});
  if (!db) return std::unexpected(db.error());
  state->db = std::make_shared<qarn_core::Db>(std::move(*db));

  state->settings_path = qarn_core::settings::path_beside(state->db_path);
  state->settings_not_loaded = std::make_shared<std::atomic<bool>>(!settings_file_loads(state->settings_path));

  const std::string device_name = device_name_from(sys_macos::computer_name());
  const DeviceClass device_class = device_class_for(device_name);
  Settings settings = load_settings(state->settings_path, device_name, device_class, database_existed);

  const engine::SpeechModels models = engine::speech_models(data_dir, settings);
  engine::AppEngines engines = engine::engine_set(data_dir, settings, breaker, models.cpu_transcription);
  state->engine = std::move(engines.cpu);

  auto pipeline_db = open_db(data_dir, state->db_path, "the pipeline");
  if (!pipeline_db) return std::unexpected(pipeline_db.error());
  // The rule a meeting whose processing ran out of room waits by.
  auto room_check = [data_dir](std::uint64_t bytes) { return disk::room_to_process(disk::free_room(data_dir), bytes); };
  state->pipeline = std::make_shared<Pipeline>(
      Pipeline(std::move(*pipeline_db), std::move(engines.set), lexicon(settings), events)
          .with_data_dir(data_dir)
          .with_engine_choice(settings.engine)
          .with_room_check(std::move(room_check)));

  auto pending = state->pipeline->pending();
  if (!pending) {
    qarn_log::error(kTarget, "cannot list meetings to resume: {}", pending.error().log_text());
    return std::unexpected(start_failure::database_failure(pending.error(), data_dir, "read"));
  }
  if (const auto finished = meeting_folders::finish_deletes(*state->db, data_dir); finished > 0)
    qarn_log::info(kTarget, "finished {} delete(s) a full disk had held up", finished);
  sweep_deleted_meetings(*state->db, data_dir, database_existed);
  // Temporary audio of runs a crash cut off; no run has started yet.
  qarn_core::pipeline::sweep_run_leftovers(data_dir);
  // Recordings of readings a crash cut off; nothing can be enrolling yet.
  qarn_core::enroll::sweep_temp(data_dir);
  // Always-on conversations are taken up by their own queue, one at a time.
  auto resume = not_always_on(*state->db, std::move(*pending));

  state->settings_cell = std::make_shared<SharedSettings>();
  state->settings_cell->value = std::move(settings);
  state->breaker = std::move(breaker);
  state->sound_server = sound_server;
  auto processor = pipeline_jobs::hand_over(state->pipeline, runtime::context());
  auto backend = std::make_shared<recorder::LiveBackend>(data_dir, state->db, state->settings_cell, std::move(processor),
                                                         std::move(sound_server), std::move(events));
  state->recorder = std::make_shared<recorder::Recorder>(std::move(backend), std::move(status_sink), [] {
    return qarn_core::pipeline::admission::global()->installing();
  });
  state->model_lock = std::make_shared<qarn_support::AsyncLock>(runtime::context().get_executor());
  state->dictation_model_mutex = std::make_shared<std::mutex>();
  state->dictation_model = std::make_shared<std::string>(models.dictation);
  return Opened{.state = std::move(state), .resume = std::move(resume)};
}

}  // namespace corvane::state
