#include "qarn_core/models/overview.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>

#include "qarn_core/models/recommend.hpp"
#include "qarn_core/settings/settings.hpp"

namespace qarn_core::models::overview {
namespace {

using catalog::Task;
using settings::EngineChoice;

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kGiB = 1'073'741'824;

constexpr std::string_view kNoGpuEngine = "The GPU engine is not set up on this computer, so {} is used.";
constexpr std::string_view kDownloadsByItself = "Downloads by itself before the first meeting, or download it now ({}).";
constexpr std::string_view kNotDownloadedYet = "Not downloaded yet ({}).";
constexpr std::string_view kGpuEngineSetUp = "Runs in the GPU engine, which is set up on this computer.";
constexpr std::string_view kNeedsGpuEngine = "Needs the GPU engine, which is not set up on this computer.";
constexpr std::string_view kOnYourServer = "Runs on your own AI server, for example with ollama pull {}, a {} download.";

constexpr std::string_view kNoSourceYet = "Orvek's AI source is not set up yet, so no local model is used.";
constexpr std::string_view kUsesAiKey = "Orvek's summaries use your AI key now, so no local model is used.";
constexpr std::string_view kNoModelPicked = "Orvek's AI source has no model picked yet, so no local model is used.";

// The option for a model the AI source names that the catalog does not know.
constexpr std::string_view kSourceModelDescription = "The model Orvek's summaries use on your AI server now.";
constexpr std::string_view kSourceModelLicense = "Not known";
constexpr std::string_view kSourceModelSource = "Your AI server";
constexpr std::string_view kSourceModelReason = "Picked in Orvek's AI source; Orvek does not manage it.";
constexpr std::uint8_t kSourceModelRating = 3;

// The recommendation as a model the processor engine can run: a GPU-engine
// recommendation falls back to the default model.
std::string processor_model(const recommend::Recommendation& recommendation) {
  if (recommendation.id) {
    const auto* model = catalog::find(*recommendation.id);
    if (model != nullptr && std::holds_alternative<catalog::EngineDownload>(model->delivery) &&
        model->runs_on == catalog::RunsOn::Cpu)
      return *recommendation.id;
  }
  return std::string(catalog::kDefaultSpeechModel);
}

std::string name_or_id(std::string_view id) {
  const auto* model = catalog::find(id);
  return std::string(model != nullptr ? model->name : id);
}

ModelOption catalog_fields(const catalog::Model& model) {
  return ModelOption{.id = std::string(model.id),
                     .name = std::string(model.name),
                     .description = std::string(model.description),
                     .quality = model.quality,
                     .speed = model.speed,
                     .runs_on = model.runs_on,
                     .license = std::string(model.license),
                     .source = std::string(model.source)};
}

// A download the speech engine makes: under way, finished or not yet.
struct DownloadState {
  ModelState state = ModelState::NotInstalled;
  std::optional<double> progress;
};

DownloadState download_state(const OverviewInputs& in, std::string_view id) {
  if (auto fraction = in.progress(id)) return {ModelState::Downloading, std::clamp(*fraction, 0.0, 1.0)};
  return {in.installed(id) ? ModelState::Installed : ModelState::NotInstalled, std::nullopt};
}

ModelOption speech_option(const OverviewInputs& in, const catalog::Model& model, const SpeechModels& in_use) {
  ModelOption option = catalog_fields(model);
  if (const auto* download = std::get_if<catalog::EngineDownload>(&model.delivery)) {
    option.size_bytes = download->size_bytes;
    const auto [state, progress] = download_state(in, model.id);
    option.state = state;
    option.progress = progress;
    if (state == ModelState::NotInstalled) {
      option.downloadable = true;
      option.reason = fmt::format(fmt::runtime(model.id == catalog::kDefaultSpeechModel ? kDownloadsByItself
                                                                                         : kNotDownloadedYet),
                                  size_text(download->size_bytes));
    } else if (state == ModelState::Installed) {
      const std::array used{in_use.transcription, in_use.cpu_transcription, in_use.dictation};
      option.removable = std::ranges::find(used, model.id) == used.end();
    }
  } else if (in.gpu_ready) {
    option.state = ModelState::External;
    option.reason = std::string(kGpuEngineSetUp);
  } else {
    option.state = ModelState::Unavailable;
    option.reason = std::string(kNeedsGpuEngine);
  }
  return option;
}

TaskModels speech_task(const OverviewInputs& in, Task task, std::string chosen, const SpeechModels& speech) {
  const auto recommendation = recommend::recommend(task, in.hardware, in.gpu_ready);
  const bool transcription = task == Task::Transcription;
  TaskModels out{.task = task,
                 .title = std::string(title_of(task)),
                 .chosen = std::move(chosen),
                 .recommended = recommendation.id,
                 .recommended_reason = recommendation.reason,
                 .effective = transcription ? speech.transcription : speech.dictation,
                 .fallback_reason = transcription ? speech.transcription_note : speech.dictation_note};
  for (const auto* model : catalog::options(task)) out.options.push_back(speech_option(in, *model, speech));
  return out;
}

ModelOption summary_option(const catalog::Model& model) {
  ModelOption option = catalog_fields(model);
  const auto* server = std::get_if<catalog::Server>(&model.delivery);
  option.reason = fmt::format(kOnYourServer, model.id, size_text(server != nullptr ? server->size_bytes : 0));
  return option;
}

ModelOption source_model_option(const std::string& model) {
  return ModelOption{.id = model,
                     .name = model,
                     .description = std::string(kSourceModelDescription),
                     .quality = kSourceModelRating,
                     .speed = kSourceModelRating,
                     .runs_on = catalog::RunsOn::Server,
                     .license = std::string(kSourceModelLicense),
                     .source = std::string(kSourceModelSource),
                     .reason = std::string(kSourceModelReason)};
}

// Why no local model summarises, when one is wanted.
std::string_view no_local_model(const SummaryProfile& summary) {
  if (std::holds_alternative<NoSource>(summary)) return kNoSourceYet;
  if (std::holds_alternative<Remote>(summary)) return kUsesAiKey;
  return kNoModelPicked;
}

TaskModels summaries_task(const OverviewInputs& in) {
  const auto recommendation = recommend::recommend(Task::Summaries, in.hardware, in.gpu_ready);
  TaskModels out{.task = Task::Summaries,
                 .title = std::string(title_of(Task::Summaries)),
                 .recommended = recommendation.id,
                 .recommended_reason = recommendation.reason};
  for (const auto* model : catalog::options(Task::Summaries)) out.options.push_back(summary_option(*model));

  const auto* local = std::get_if<Local>(&in.summary);
  if (local != nullptr && local->model) {
    out.chosen = *local->model;
    out.effective = *local->model;
    if (std::ranges::find(out.options, *local->model, &ModelOption::id) == out.options.end())
      out.options.push_back(source_model_option(*local->model));
    return out;
  }
  out.chosen = in.choices.summaries;
  const bool wanted = in.choices.summaries != choices::kRecommended || recommendation.id.has_value();
  if (wanted) out.fallback_reason = std::string(no_local_model(in.summary));
  return out;
}

std::vector<PinnedModel> pinned_models(const OverviewInputs& in) {
  std::vector<PinnedModel> out;
  for (const auto& model : catalog::PINNED) {
    const auto [state, progress] = download_state(in, model.id);
    out.push_back({.id = std::string(model.id),
                   .name = std::string(model.name),
                   .purpose = std::string(model.purpose),
                   .size_bytes = model.size_bytes,
                   .license = std::string(model.license),
                   .state = state,
                   .progress = progress});
  }
  return out;
}

}  // namespace

std::string_view title_of(Task task) {
  switch (task) {
    case Task::Transcription: return "Meeting transcripts";
    case Task::Dictation: return "Dictation";
    case Task::Summaries: break;
  }
  return "Local summaries";
}

std::string size_text(std::uint64_t bytes) {
  if (bytes < kGiB) return fmt::format("{} MB", bytes / kMiB);
  const auto tenths = static_cast<std::uint64_t>(static_cast<unsigned __int128>(bytes) * 10 / kGiB);
  if (tenths % 10 == 0) return fmt::format("{} GB", bytes / kGiB);
  return fmt::format("{}.{} GB", tenths / 10, tenths % 10);
}

SpeechModels speech_models(const hardware::Hardware& hardware, EngineChoice engine, bool gpu_ready,
                           const choices::ModelChoices& stored, const IsInstalled& installed) {
  const std::string chosen = choices::transcription_choice(engine, stored.transcription);
  const auto for_transcription =
      processor_model(recommend::recommend(Task::Transcription, hardware, gpu_ready));
  auto processor = choices::resolve_in(catalog::MODELS, chosen, for_transcription, installed);

  SpeechModels out;
  out.cpu_transcription = processor.id;
  if (gpu_ready && engine != EngineChoice::Onnx) {
    out.transcription = std::string(catalog::kGpuSpeechModel);
  } else if (chosen == catalog::kGpuSpeechModel) {
    out.transcription = processor.id;
    out.transcription_note = fmt::format(kNoGpuEngine, name_or_id(processor.id));
  } else {
    out.transcription = processor.id;
    out.transcription_note = std::move(processor.note);
  }

  const auto for_dictation = processor_model(recommend::recommend(Task::Dictation, hardware, gpu_ready));
  auto dictation = choices::resolve_in(catalog::MODELS, stored.dictation, for_dictation, installed);
  out.dictation = std::move(dictation.id);
  out.dictation_note = std::move(dictation.note);
  return out;
}

ModelsOverview build_overview(const OverviewInputs& in) {
  const SpeechModels speech = speech_models(in.hardware, in.engine, in.gpu_ready, in.choices, in.installed);
  ModelsOverview out;
  out.hardware = hardware::HardwareSummary::of(in.hardware);
  out.tasks.push_back(speech_task(in, Task::Transcription,
                                  choices::transcription_choice(in.engine, in.choices.transcription), speech));
  out.tasks.push_back(speech_task(in, Task::Dictation, in.choices.dictation, speech));
  out.tasks.push_back(summaries_task(in));
  out.pinned = pinned_models(in);
  out.models_dir = std::string(in.models_dir);
  out.disk_used_bytes = in.disk_used_bytes;
  return out;
}

}  // namespace qarn_core::models::overview
