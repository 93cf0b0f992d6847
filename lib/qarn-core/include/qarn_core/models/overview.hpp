// The models overview: the catalog, the stored choices, the hardware, the
// recommendation, what is on disk and what is downloading, turned into
//  - `SpeechModels`, the speech models in force, which the app's speech
//    engines start with and the choose command works out again after each
//    change; and
//  - `ModelsOverview`, everything the models page shows.
// Nothing here reads a file or talks to another part of the app: the caller
// gathers every input (installed models, download progress, folder size,
// free space, the engine choice, the built-in assistant's AI source).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qarn_core/library/error.hpp"
#include "qarn_core/models/catalog.hpp"
#include "qarn_core/models/choices.hpp"
#include "qarn_core/models/hardware.hpp"
#include "qarn_support/enum_table.hpp"

namespace qarn_core::settings {
enum class EngineChoice;  // defined in settings.hpp
}

namespace qarn_core::models::overview {

// What the built-in assistant's AI source means for local summaries.
struct NoSource {  // no built-in assistant profile: the AI source is not set up
  friend bool operator==(const NoSource&, const NoSource&) = default;
};
struct Remote {  // a hosted provider with an AI key
  friend bool operator==(const Remote&, const Remote&) = default;
};
struct Local {  // the user's own AI server
  // The profile's model trimmed; none when missing or blank.
  std::optional<std::string> model;
  friend bool operator==(const Local&, const Local&) = default;
};
using SummaryProfile = std::variant<NoSource, Remote, Local>;

// The speech models in force; every id is a catalog id.
struct SpeechModels {
  std::string transcription;
  // Why `transcription` differs from the choice.
  std::optional<std::string> transcription_note;
  // What the processor engine transcribes with: `transcription`, unless the
  // GPU engine takes meeting transcripts over.
  std::string cpu_transcription;
  // Dictation always runs on the processor.
  std::string dictation;
  std::optional<std::string> dictation_note;
  friend bool operator==(const SpeechModels&, const SpeechModels&) = default;
};

enum class ModelState : std::uint8_t { Installed, NotInstalled, Downloading, External, Unavailable };
inline constexpr qarn_support::EnumTable<ModelState, 5> kModelStateTexts{"ModelState",
                                                                        {{ModelState::Installed, "installed"},
                                                                         {ModelState::NotInstalled, "not_installed"},
                                                                         {ModelState::Downloading, "downloading"},
                                                                         {ModelState::External, "external"},
                                                                         {ModelState::Unavailable, "unavailable"}}};

struct ModelOption {
  std::string id;
  std::string name;
  std::string description;
  std::uint8_t quality = 0;
  std::uint8_t speed = 0;
  catalog::RunsOn runs_on = catalog::RunsOn::Cpu;
  // None when the program does not download the model.
  std::optional<std::uint64_t> size_bytes;
  std::string license;
  std::string source;
  ModelState state = ModelState::External;
  // From 0 to 1 while downloading.
  std::optional<double> progress;
  std::optional<std::string> reason;
  bool downloadable = false;
  bool removable = false;
  friend bool operator==(const ModelOption&, const ModelOption&) = default;
};

struct PinnedModel {
  std::string id;
  std::string name;
  std::string purpose;
  std::uint64_t size_bytes = 0;
  std::string license;
  ModelState state = ModelState::NotInstalled;
  std::optional<double> progress;
  friend bool operator==(const PinnedModel&, const PinnedModel&) = default;
};

struct TaskModels {
  catalog::Task task = catalog::Task::Transcription;
  std::string title;
  // The choice in force.
  std::string chosen;
  std::optional<std::string> recommended;
  std::string recommended_reason;
  // The model actually used.
  std::optional<std::string> effective;
  std::optional<std::string> fallback_reason;
  std::vector<ModelOption> options;
  friend bool operator==(const TaskModels&, const TaskModels&) = default;
};

struct ModelsOverview {
  hardware::HardwareSummary hardware;
  // Transcription, dictation, summaries.
  std::vector<TaskModels> tasks;
  std::vector<PinnedModel> pinned;
  std::string models_dir;
  std::uint64_t disk_used_bytes = 0;
  friend bool operator==(const ModelsOverview&, const ModelsOverview&) = default;
};

// The payload of "models://progress".
enum class ProgressState : std::uint8_t { Downloading, Installed, Failed };
inline constexpr qarn_support::EnumTable<ProgressState, 3> kProgressStateTexts{
    "ProgressState",
    {{ProgressState::Downloading, "downloading"}, {ProgressState::Installed, "installed"},
     {ProgressState::Failed, "failed"}}};

struct ModelProgress {
  std::string id;
  double fraction = 0;
  ProgressState state = ProgressState::Downloading;
  // The failure sentence.
  std::optional<std::string> error;
  friend bool operator==(const ModelProgress&, const ModelProgress&) = default;
};

using IsInstalled = choices::IsInstalled;
// A download's fraction while one of the model is under way.
using ProgressOf = std::function<std::optional<double>(std::string_view id)>;

// Borrowed for one call of `build_overview`.
struct OverviewInputs {
  const IsInstalled& installed;
  const ProgressOf& progress;
  // As shown to the user.
  std::string_view models_dir;
  // The regular files under the models folder.
  std::uint64_t disk_used_bytes = 0;
  // With the free disk space filled in.
  const hardware::Hardware& hardware;
  const choices::ModelChoices& choices;
  const SummaryProfile& summary;
  settings::EngineChoice engine;
  // A GPU engine command exists for this device.
  bool gpu_ready = false;
};

SpeechModels speech_models(const hardware::Hardware& hardware, settings::EngineChoice engine, bool gpu_ready,
                           const choices::ModelChoices& choices, const IsInstalled& installed);

ModelsOverview build_overview(const OverviewInputs& inputs);

// The task's title on the models page: "Meeting transcripts", "Dictation",
// "Local summaries".
std::string_view title_of(catalog::Task task);

// "460 MB" below 1 GiB; "4.3 GB", or "1 GB" for a whole number of GiB.
std::string size_text(std::uint64_t bytes);

// The front end's compact JSON with camel-case keys; a number that is not
// finite is written as null.
Result<std::string> to_json(const ModelsOverview& overview);
Result<std::string> to_json(const ModelProgress& progress);

}  // namespace qarn_core::models::overview
