#include "qarn_core/models/catalog.hpp"

#include <algorithm>

#include "qarn_engine_proto/model_pins.hpp"
#include "settings/json_value.hpp"

namespace qarn_core::models::catalog {
namespace {

namespace pins = qarn_engine_proto::model_pins;

constexpr Task kSpeechTasks[] = {Task::Transcription, Task::Dictation};
constexpr Task kTranscriptionOnly[] = {Task::Transcription};
constexpr Task kSummariesOnly[] = {Task::Summaries};

constexpr std::string_view kToolkitReleases = "github.com/k2-fsa/sherpa-onnx/releases/tag/asr-models";
constexpr std::string_view kQwenLibrary = "ollama.com/library/qwen2.5";

// The engine's download of `id`, as its pin fixes it.
consteval EngineDownload engine_download(std::string_view id) {
  const auto& pin = pins::pin(id);
  return EngineDownload{pin.size_bytes, pin.sha256};
}

}  // namespace

const std::array<Model, 5> MODELS = {{
    {.id = kDefaultSpeechModel,
     .name = "Parakeet TDT 0.6B v2",
     .description = "NVIDIA's English speech model. Accurate, runs on any processor, and uses your vocabulary words.",
     .license = "CC-BY-4.0",
     .source = kToolkitReleases,
     .tasks = kSpeechTasks,
     .runs_on = RunsOn::Cpu,
     .quality = 4,
     .speed = 4,
     .delivery = engine_download("parakeet-tdt-0.6b-v2-int8")},
    {.id = kGpuSpeechModel,
     .name = "Qwen3-ASR 1.7B (GPU engine)",
     .description = "The most accurate transcripts, on an NVIDIA graphics card through the GPU engine. Waits while a "
                    "game or a fullscreen app is using the card.",
     .license = "Apache-2.0",
     .source = "huggingface.co/Qwen/Qwen3-ASR-1.7B",
     .tasks = kTranscriptionOnly,
     .runs_on = RunsOn::Gpu,
     .quality = 5,
     .speed = 5,
     .delivery = GpuEngine{}},
    {.id = "parakeet-tdt-110m-int8",
     .name = "Parakeet TDT 110M",
     .description = "A smaller NVIDIA English model for slower computers: about a third of the processor time and "
                    "half the memory, a little less accurate, most of all on noisy audio.",
     .license = "CC-BY-4.0",
     .source = kToolkitReleases,
     .tasks = kSpeechTasks,
     .runs_on = RunsOn::Cpu,
     .quality = 3,
     .speed = 5,
     .delivery = engine_download("parakeet-tdt-110m-int8")},
    {.id = "qwen2.5:7b",
     .name = "Qwen2.5 7B",
     .description = "A small local model that writes usable summaries. Tested with Orvek's summaries.",
     .license = "Apache-2.0",
     .source = kQwenLibrary,
     .tasks = kSummariesOnly,
     .runs_on = RunsOn::Server,
     .quality = 3,
     .speed = 3,
     .delivery = Server{4'700'000'000}},
    {.id = "qwen2.5:14b",
     .name = "Qwen2.5 14B",
     .description = "A larger local model for better summaries. Needs a graphics card with 12 GB or more.",
     .license = "Apache-2.0",
     .source = kQwenLibrary,
     .tasks = kSummariesOnly,
     .runs_on = RunsOn::Server,
     .quality = 4,
     .speed = 2,
     .delivery = Server{9'000'000'000}},
}};

const std::array<Pinned, 3> PINNED = {{
    {.id = "silero-vad",
     .name = "Silero VAD",
     .purpose = "Finds where people are speaking, so silence is never transcribed.",
     .sha256 = pins::pin("silero-vad").sha256,
     .license = "MIT",
     .size_bytes = pins::pin("silero-vad").size_bytes},
    {.id = "pyannote-seg-3.0",
     .name = "pyannote segmentation 3.0",
     .purpose = "Splits a recording into speaker turns.",
     .sha256 = pins::pin("pyannote-seg-3.0").sha256,
     .license = "MIT",
     .size_bytes = pins::pin("pyannote-seg-3.0").size_bytes},
    {.id = "titanet-large",
     .name = "TitaNet-Large",
     .purpose = "Makes voiceprints. The same on every device, so a person's voice matches everywhere; it cannot be "
                "changed.",
     .sha256 = pins::pin("titanet-large").sha256,
     .license = "CC-BY-4.0",
     .size_bytes = pins::pin("titanet-large").size_bytes},
}};

std::string_view to_text(Task task) { return kTaskTexts.text(task); }
std::string_view to_text(RunsOn runs_on) { return kRunsOnTexts.text(runs_on); }

Result<Task> task_from_json(std::string_view json) {
  const auto value = QARN_TRY(json_value::parse_document(json, false));
  return json_value::read_enum(value, "task", kTaskTexts);
}

bool Model::does(Task task) const { return std::ranges::find(tasks, task) != tasks.end(); }

const Model* find(std::string_view id) {
  for (const auto& model : MODELS)
    if (model.id == id) return &model;
  return nullptr;
}

const Pinned* find_pinned(std::string_view id) {
  for (const auto& model : PINNED)
    if (model.id == id) return &model;
  return nullptr;
}

std::optional<std::uint64_t> download_size(std::string_view id) {
  if (const auto* model = find(id)) {
    if (const auto* download = std::get_if<EngineDownload>(&model->delivery)) return download->size_bytes;
    return std::nullopt;
  }
  if (const auto* model = find_pinned(id)) return model->size_bytes;
  return std::nullopt;
}

std::optional<std::string_view> sha256_of(std::string_view id) {
  if (const auto* model = find(id)) {
    if (const auto* download = std::get_if<EngineDownload>(&model->delivery)) return download->sha256;
    return std::nullopt;
  }
  if (const auto* model = find_pinned(id)) return model->sha256;
  return std::nullopt;
}

std::vector<const Model*> options(Task task) {
  std::vector<const Model*> out;
  for (const auto& model : MODELS)
    if (model.does(task)) out.push_back(&model);
  return out;
}

}  // namespace qarn_core::models::catalog
