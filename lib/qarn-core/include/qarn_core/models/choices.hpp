// The model choices: which model the user chose for each task, kept in
// "models.json" in the data folder, and the questions that turn a choice
// into a model that can run now (is it downloaded, which engine goes with
// it, what runs when the chosen one cannot). The models page, the models
// commands and the app's speech-engine set-up read the choices through
// `load`; the choose command alone writes them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qarn_core/library/error.hpp"
#include "qarn_core/models/catalog.hpp"

namespace qarn_core::settings {
enum class EngineChoice;  // defined in settings.hpp
}

namespace qarn_core::models::choices {

inline constexpr std::string_view kChoicesFile = "models.json";
// Lets the hardware recommendation decide; never a model id.
inline constexpr std::string_view kRecommended = "recommended";

struct ModelChoices {
  std::string transcription{kRecommended};
  std::string dictation{kRecommended};
  std::string summaries{kRecommended};

  // The choice is stored only when `is_valid` accepts it; gives whether it
  // was.
  bool set(catalog::Task task, std::string_view id);
  // Replaces "<data_dir>/models.json" through "models.json.tmp", flushed to
  // the disk with the rename, so the file is the old whole or the new whole.
  Result<void> save(const std::filesystem::path& data_dir) const;

  friend bool operator==(const ModelChoices&, const ModelChoices&) = default;
};

// The stored choices; a missing or unreadable file, or an entry that is not a
// valid choice, reads as "recommended". Never fails.
ModelChoices load(const std::filesystem::path& data_dir);

// "recommended", or a catalog model that may be chosen for the task (exact
// and case-sensitive).
bool is_valid(catalog::Task task, std::string_view id);

// Whether the speech engine finished the model's download into
// "<models_dir>/<id>": its ".ok" marker holds the catalog's digest. A model
// the program never downloads is never installed.
bool installed(const std::filesystem::path& models_dir, std::string_view id);

// The transcription choice in force under the device's engine choice: "auto"
// lets the recommendation decide, "gpu" means the GPU engine's model, "onnx"
// a processor model (the stored one when it is one).
std::string transcription_choice(settings::EngineChoice engine, std::string_view stored);
// The engine choice that keeps `transcription_choice` giving `choice` back.
settings::EngineChoice engine_for_transcription(std::string_view choice);

// A speech choice resolved into the model that runs, with the sentence that
// explains a fallback.
struct Resolved {
  std::optional<std::string> note;
  std::string id;
  friend bool operator==(const Resolved&, const Resolved&) = default;
};

using IsInstalled = std::function<bool(std::string_view id)>;

Resolved resolve_in(std::span<const catalog::Model> models, std::string_view chosen, std::string_view recommended,
                    const IsInstalled& is_installed);

}  // namespace qarn_core::models::choices
