// The model catalog: the fixed list of every model the program knows. The
// choosable models are the speech models for meeting transcripts and
// dictation and the local summary models; the pinned models are the three
// every installation needs and the user never chooses. The catalog holds no
// state and reads no file; the model choices, the recommendation, the models
// page and the models commands take every model fact from here. Sizes and
// digests of the models the speech engine downloads come from the pins both
// programs share (qarn_engine_proto/model_pins.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "qarn_core/library/error.hpp"
#include "qarn_support/enum_table.hpp"

namespace qarn_core::models::catalog {

// The three jobs a model can do.
enum class Task : std::uint8_t { Transcription, Dictation, Summaries };

inline constexpr qarn_support::EnumTable<Task, 3> kTaskTexts{
    "Task",
    {{Task::Transcription, "transcription"}, {Task::Dictation, "dictation"}, {Task::Summaries, "summaries"}}};

std::string_view to_text(Task task);
// A `Task` as a JSON value (a command argument): exactly one of the three
// texts; any other text or a value of another kind fails with Error::Json.
Result<Task> task_from_json(std::string_view json);

// Where a model runs: the processor inside the speech engine, the GPU engine
// on an NVIDIA card, or the user's own AI server. Written only.
enum class RunsOn : std::uint8_t { Cpu, Gpu, Server };

inline constexpr qarn_support::EnumTable<RunsOn, 3> kRunsOnTexts{
    "RunsOn", {{RunsOn::Cpu, "cpu"}, {RunsOn::Gpu, "gpu"}, {RunsOn::Server, "server"}}};

std::string_view to_text(RunsOn runs_on);

// How a choosable model reaches the computer.
struct EngineDownload {  // downloaded and verified by the speech engine
  std::uint64_t size_bytes = 0;
  std::string_view sha256;
};
struct GpuEngine {};  // comes with the GPU engine
struct Server {       // pulled by the user onto their own AI server
  std::uint64_t size_bytes = 0;
};
using Delivery = std::variant<EngineDownload, GpuEngine, Server>;

struct Model {
  std::string_view id;
  std::string_view name;
  std::string_view description;
  std::string_view license;
  // Where the model is published: host name and path, no scheme.
  std::string_view source;
  std::span<const Task> tasks;
  RunsOn runs_on = RunsOn::Cpu;
  // Relative ratings, only compared with each other: higher is more
  // accurate, higher is faster.
  std::uint8_t quality = 0;
  std::uint8_t speed = 0;
  Delivery delivery;

  bool does(Task task) const;
};

struct Pinned {
  std::string_view id;
  std::string_view name;
  std::string_view purpose;
  std::string_view sha256;
  std::string_view license;
  std::uint64_t size_bytes = 0;
};

// The model every resolution falls back to; it downloads by itself before
// the first meeting.
inline constexpr std::string_view kDefaultSpeechModel = "parakeet-tdt-0.6b-v2-int8";
inline constexpr std::string_view kGpuSpeechModel = "qwen3-asr-1.7b";

// In the order of the options on the models page.
extern const std::array<Model, 5> MODELS;
// In the order of the pinned list on the models page.
extern const std::array<Pinned, 3> PINNED;

// Lookups by id compare byte for byte, case-sensitively, untrimmed.
const Model* find(std::string_view id);
const Pinned* find_pinned(std::string_view id);
// What the speech engine downloads for the id: an engine-downloaded
// choosable model's size or a pinned model's; none for any other id.
std::optional<std::uint64_t> download_size(std::string_view id);
// The digest that proves a finished download of the id; none for a model
// the program never downloads and for an unknown id.
std::optional<std::string_view> sha256_of(std::string_view id);
// The choosable models for the task, in catalog order.
std::vector<const Model*> options(Task task);

}  // namespace qarn_core::models::catalog
