// The speaker tidy-up: once per device, a background pass over the meetings
// recorded here that removes speakers no word carries and folds short
// fragments into their track's main speaker. The settings key
// `speakers_tidied_v1` remembers a pass that finished and was saved; a pass
// that failed, or a device without a name, waits for the next start.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace corvane::state {
struct SharedSettings;
}

namespace corvane::speaker_tidy {

inline constexpr std::string_view kTarget = "corvane::speaker_tidy";
inline constexpr std::string_view kThread = "speaker-tidy";
inline constexpr std::string_view kNoName = "speaker tidy: this device has no name yet, so the pass waits";
inline constexpr std::string_view kUnreadable = "speaker tidy: the settings file is unreadable, so the pass runs again";

// The pass on the calling thread, on a database connection of its own. The
// settings mutex is held while the flag is read and again from re-reading
// the file until the saved settings replace the shared ones, never during
// the pass itself.
void run_pass(const std::filesystem::path& db_path, const std::filesystem::path& settings_path,
              state::SharedSettings& settings);

// Runs the pass once on the thread "speaker-tidy"; a failure to start the
// thread is logged.
void spawn(std::filesystem::path db_path, std::filesystem::path settings_path,
           std::shared_ptr<state::SharedSettings> settings);

}  // namespace corvane::speaker_tidy
