// Bringing meetings made elsewhere into the library. A single recording
// (a voice memo, a phone call, a call another app exported) becomes a meeting
// of its own: the page picks it with the file pickers and imports it with
// "import_recording", and audio files named on the command line or forwarded
// by a later launch are imported the same way (`import_from_outside`). The
// file is copied into the meeting's folder and handed to the transcription
// pipeline like a just-stopped recording.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "corvane/shell/app.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/settings/settings.hpp"

namespace corvane::state {
struct AppState;
}

namespace corvane::commands::import {

inline constexpr std::string_view kTarget = "corvane::commands::import";

// The files a single recording may come in: what the pickers offer, what
// `import` takes and what `paths_from_args` keeps (ASCII case ignored).
inline constexpr std::array<std::string_view, 8> kAudioExtensions = {"wav", "mp3", "m4a", "mp4",
                                                                     "aac", "flac", "ogg", "oga"};

inline constexpr std::string_view kPickerFailed = "The file picker could not be opened.";
inline constexpr std::string_view kFileNotFound = "The file could not be found.";
inline constexpr std::string_view kTypeRefused =
    "This file type cannot be imported. Use a WAV, MP3, M4A, FLAC or OGG file.";
inline constexpr std::string_view kCutShort = "This file looks cut short and could not be imported.";
inline constexpr std::string_view kNotAudio = "This file could not be read as audio.";
inline constexpr std::string_view kCopyFailed = "The file could not be copied into the app's folder.";

// "pick_audio_file", "pick_audio_files", "import_recording", "import_pick_folder",
// "import_scan" and "import_run".
std::vector<Command> commands();

// The path's extension in lower case when it is one of kAudioExtensions.
std::optional<std::string> audio_extension(const std::filesystem::path& path);

namespace picker {
// The one-file panel: the first chosen path, none when the person cancelled.
// Blocks; never called on the main thread.
Answered<std::optional<std::string>> pick(App& app);
// The several-files panel: the chosen paths, empty when cancelled.
Answered<std::vector<std::string>> pick_many(App& app);
}  // namespace picker

// Makes the file at `path` a new meeting in status "processing" with the
// file copied into its folder as its mixed track; answers the meeting's id.
// Blocking: runs on the blocking pool. A failure leaves no meeting and no
// folder behind.
Answered<std::string> import(const qarn_core::Db& db, const std::filesystem::path& data_dir,
                             const qarn_core::settings::Settings& settings, const std::string& path);

// One import as a command runs it: admitted on the admission gate, `import`
// on the blocking pool, then the meeting announced and its transcription
// started in the background, which keeps the admission until it ends.
// Answers the meeting id without waiting for the transcription.
qarn_core::Awaitable<Answered<std::string>> import_one(App& app, std::shared_ptr<state::AppState> state,
                                                       std::string path);

// The audio files the launch arguments name: those beginning with "--" are
// skipped, surrounding double quotes are removed, relative paths are taken
// from `cwd`, and only existing regular files with an audio extension are
// kept, in argument order.
std::vector<std::filesystem::path> paths_from_args(std::span<const std::string> args,
                                                   const std::filesystem::path& cwd);

// Imports the files one after another in the background and returns at
// once; a file that fails is told to the page as "app://error" and the rest
// still go in.
void import_from_outside(App& app, const std::vector<std::filesystem::path>& paths);

}  // namespace corvane::commands::import

namespace corvane::commands::import_dir {

// The folder named by "--import-dir <folder>" or "--import-dir=<folder>",
// relative to `cwd`.
std::optional<std::filesystem::path> folder_from_args(std::span<const std::string> args,
                                                      const std::filesystem::path& cwd);

// Starts a headless import of that folder; returns at once.
void import_dir_from_args(App& app, std::span<const std::string> args, const std::filesystem::path& cwd);

}  // namespace corvane::commands::import_dir
