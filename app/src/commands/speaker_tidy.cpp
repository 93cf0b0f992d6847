// The speaker tidy-up: once per device, a background pass over the meetings recorded here that removes speakers no
// word carries and folds short fragments into their track's main speaker.
#include "corvane/commands/speaker_tidy.hpp"

#include <string>
#include <system_error>

#include "corvane/bridge/helpers.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/pipeline/speakers/repair.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::speaker_tidy {
namespace {

namespace fs = std::filesystem;
using qarn_core::settings::Settings;

// Sets the flag in the file and then in the shared settings, unless the file
// became unreadable since the start (saving over it would lose what it held).
void remember_pass(const fs::path& settings_path, state::SharedSettings& settings) {
  std::lock_guard lock(settings.mutex);
  std::error_code missing;
  if (fs::exists(settings_path, missing)) {
    auto reread = Settings::load_or_first_run(settings_path, settings.value.device_name, settings.value.device_class);
    if (!reread) {
      qarn_log::warn(kTarget, "{}", kUnreadable);
      return;
    }
  }
  Settings tidied = settings.value;
  tidied.speakers_tidied_v1 = true;
  if (auto saved = tidied.save(settings_path); !saved) {
    qarn_log::error(kTarget, "cannot save {}: {}", settings_path.string(), saved.error().message());
    return;
  }
  settings.value = std::move(tidied);
}

}  // namespace

void run_pass(const fs::path& db_path, const fs::path& settings_path, state::SharedSettings& settings) {
  std::string device_name;
  {
    std::lock_guard lock(settings.mutex);
    if (settings.value.speakers_tidied_v1) return;
    if (qarn_core::trim(settings.value.device_name).empty()) {
      qarn_log::warn(kTarget, "{}", kNoName);
      return;
    }
    // Meetings carry the name as stored as their origin.
    device_name = settings.value.device_name;
  }
  auto db = qarn_core::Db::open(db_path);
  if (!db) {
    qarn_log::warn(kTarget, "speaker tidy: {}", commands::error_kind_word(db.error()));
    return;
  }
  auto totals = qarn_core::pipeline::speakers::repair::tidy_all(*db, device_name);
  if (!totals) {
    qarn_log::warn(kTarget, "speaker tidy: {}", commands::error_kind_word(totals.error()));
    return;
  }
  qarn_log::info(kTarget, "speaker tidy: {} meeting(s) changed, {} empty speaker(s) removed, {} fragment(s) folded",
                 totals->meetings, totals->removed, totals->folded);
  remember_pass(settings_path, settings);
}

void spawn(fs::path db_path, fs::path settings_path, std::shared_ptr<state::SharedSettings> settings) {
  try {
    qarn_log::spawn_named(std::string(kThread), [db_path = std::move(db_path), settings_path = std::move(settings_path),
                                                 settings = std::move(settings)] {
      run_pass(db_path, settings_path, *settings);
    }).detach();
  } catch (const std::system_error& e) {
    qarn_log::warn(kTarget, "cannot start the speaker tidy: {}", e.what());
  }
}

}  // namespace corvane::speaker_tidy
