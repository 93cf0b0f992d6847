#include "qarn_core/models/choices.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "qarn_core/library/atomic_file.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_engine_proto/model_files.hpp"
#include "qarn_support/files.hpp"
#include "settings/json_value.hpp"

namespace qarn_core::models::choices {
namespace {

using catalog::Task;
using json_value::Json;
using settings::EngineChoice;

constexpr std::string_view kTemporaryFile = "models.json.tmp";

constexpr std::string_view kNotDownloaded = "{} is not downloaded yet, so {} is used until you download it.";
constexpr std::string_view kNotOnProcessor = "{} does not run on the processor, so {} is used.";
constexpr std::string_view kNotAvailable = "That model is not available on this computer, so {} is used.";

std::string& field(ModelChoices& choices, Task task) {
  switch (task) {
    case Task::Transcription: return choices.transcription;
    case Task::Dictation: return choices.dictation;
    case Task::Summaries: break;
  }
  return choices.summaries;
}

// A model the speech engine runs on the processor for a speech task.
bool runs_in_speech_engine(const catalog::Model& model) {
  return std::holds_alternative<catalog::EngineDownload>(model.delivery) && model.runs_on == catalog::RunsOn::Cpu &&
         std::ranges::any_of(model.tasks, [](Task task) { return task != Task::Summaries; });
}

bool is_processor_model(std::string_view id) {
  const auto* model = catalog::find(id);
  return model != nullptr && runs_in_speech_engine(*model);
}

std::string_view fallback_name() { return catalog::find(catalog::kDefaultSpeechModel)->name; }

}  // namespace

bool is_valid(Task task, std::string_view id) {
  if (id == kRecommended) return true;
  const auto* model = catalog::find(id);
  return model != nullptr && model->does(task);
}

bool ModelChoices::set(Task task, std::string_view id) {
  if (!is_valid(task, id)) return false;
  field(*this, task) = std::string(id);
  return true;
}

ModelChoices load(const std::filesystem::path& data_dir) {
  ModelChoices choices;
  auto text = read_file(data_dir / kChoicesFile);
  if (!text) return choices;
  auto value = json_value::parse_document(*text, false);
  if (!value || !value->is_object()) return choices;
  // One entry that is not a valid choice does not disturb the others.
  for (Task task : {Task::Transcription, Task::Dictation, Task::Summaries}) {
    const auto entry = value->find(catalog::to_text(task));
    if (entry != value->end() && entry->is_string()) (void)choices.set(task, entry->get<std::string>());
  }
  return choices;
}

Result<void> ModelChoices::save(const std::filesystem::path& data_dir) const {
  Json value = Json::object();
  value[std::string(catalog::to_text(Task::Transcription))] = transcription;
  value[std::string(catalog::to_text(Task::Dictation))] = dictation;
  value[std::string(catalog::to_text(Task::Summaries))] = summaries;
  const auto text = QARN_TRY(json_value::dump(value, 2));

  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return fail(Error::io(ec, data_dir.string()));
  // The temporary name is fixed: one left by a failed save is reused.
  QARN_CHECK(qarn_support::replace_file(data_dir / kChoicesFile, data_dir / kTemporaryFile, text,
                                        {.mode = 0666, .sync = true, .reuse_temporary = true}));
  return sync_folder(data_dir);
}

bool installed(const std::filesystem::path& models_dir, std::string_view id) {
  const auto digest = catalog::sha256_of(id);
  if (!digest) return false;
  return qarn_engine_proto::model_files::is_complete(models_dir / std::string(id), *digest);
}

std::string transcription_choice(EngineChoice engine, std::string_view stored) {
  switch (engine) {
    case EngineChoice::Auto: return std::string(kRecommended);
    case EngineChoice::Gpu: return std::string(catalog::kGpuSpeechModel);
    case EngineChoice::Onnx: break;
  }
  return std::string(is_processor_model(stored) ? stored : catalog::kDefaultSpeechModel);
}

EngineChoice engine_for_transcription(std::string_view choice) {
  if (choice == catalog::kGpuSpeechModel) return EngineChoice::Gpu;
  if (is_processor_model(choice)) return EngineChoice::Onnx;
  return EngineChoice::Auto;
}

Resolved resolve_in(std::span<const catalog::Model> models, std::string_view chosen, std::string_view recommended,
                    const IsInstalled& is_installed) {
  const std::string fallback(catalog::kDefaultSpeechModel);
  // The default model is always acceptable: it downloads by itself.
  if (chosen == catalog::kDefaultSpeechModel) return {std::nullopt, fallback};
  if (chosen == kRecommended) return {std::nullopt, std::string(recommended)};
  const auto runnable = std::ranges::find_if(
      models, [&](const catalog::Model& model) { return model.id == chosen && runs_in_speech_engine(model); });
  if (runnable != models.end()) {
    if (is_installed(runnable->id)) return {std::nullopt, std::string(chosen)};
    return {fmt::format(kNotDownloaded, runnable->name, fallback_name()), fallback};
  }
  const auto known = std::ranges::find(models, chosen, &catalog::Model::id);
  if (known != models.end()) return {fmt::format(kNotOnProcessor, known->name, fallback_name()), fallback};
  return {fmt::format(kNotAvailable, fallback_name()), fallback};
}

}  // namespace qarn_core::models::choices
