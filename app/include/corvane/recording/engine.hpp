// The app's speech engines: the command that starts the built-in engine
// program `corvane-engine`, how two commands are compared, which speech
// models are in force, and the set of engines the pipeline is given (each a
// `LazyEngine`, lazy_engine.hpp).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/recording/lazy_engine.hpp"
#include "qarn_core/models/catalog.hpp"
#include "qarn_core/models/overview.hpp"
#include "qarn_core/pipeline/job.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_engine_proto/breaker.hpp"
#include "qarn_engine_proto/client.hpp"
#include "qarn_engine_proto/types.hpp"

namespace corvane::engine {

inline constexpr std::string_view kTarget = "corvane::engine";
inline constexpr std::string_view kEngineProgram = "corvane-engine";
// The model the engine loads when it is given none.
inline constexpr std::string_view kDefaultAsrModel = qarn_core::models::catalog::kDefaultSpeechModel;
inline constexpr std::string_view kModelsFolder = "models";

// "corvane-engine" in the folder of the running program; the bare name (found
// on PATH when the child starts) when that folder cannot be told.
std::filesystem::path onnx_exe();
// The same for a given path of the running program.
std::filesystem::path onnx_exe_beside(const std::optional<std::filesystem::path>& running_exe);

// The built-in engine's command: "--models-dir" and the folder, 600 s per
// request, 3600 s for model work, lines up to 64 MiB.
qarn_engine_proto::EngineCommand onnx_command(const std::filesystem::path& program,
                                              const std::filesystem::path& models_dir);

// Adds "--asr-model" and the id unless it is the engine's default model.
void push_asr_model(std::vector<std::string>& args, std::string_view model_id);

// Whether both commands start the same child: the program path component by
// component, the arguments byte for byte, the environment pairs in order.
// Time-outs, the line limit and the path map do not count.
bool same_command(const qarn_engine_proto::EngineCommand& a, const qarn_engine_proto::EngineCommand& b);

// Whether the settings give a GPU engine command; one that does not build
// counts as no GPU engine (`engine_set` logs why).
bool gpu_ready(const qarn_core::settings::Settings& settings);

// The speech models in force, each with an optional note for the page.
using SpeechModels = qarn_core::models::overview::SpeechModels;

// The speech models in force for this data folder and these settings: the
// choices of its "models.json", the models installed in its models folder,
// this computer's hardware and whether the settings name a GPU engine. Reads
// files, so callers run it on the blocking pool or at start-up.
SpeechModels speech_models(const std::filesystem::path& data_dir, const qarn_core::settings::Settings& settings);

// The engines handed to the transcription pipeline: the CPU engine always,
// a GPU engine when the settings name one.
using EngineSet = qarn_core::pipeline::EngineSet;

struct AppEngines {
  EngineSet set;
  // The CPU engine itself, whose command changes with the model choice.
  std::shared_ptr<LazyEngine> cpu;
};

// The app's engines for this data folder, settings, breaker and
// transcription model.
AppEngines engine_set(const std::filesystem::path& data_dir, const qarn_core::settings::Settings& settings,
                      std::shared_ptr<qarn_engine_proto::Breaker> breaker, std::string_view transcription_model);

}  // namespace corvane::engine
