// The app's speech engines: the command that starts the built-in engine
// program `corvane-engine`, how two commands are compared, which speech
// models are in force, and `LazyEngine`, an engine that starts its child on
// the first request and changes its command when the user's model choice
// does. The shared state keeps the CPU engine; the self-check builds one of
// its own.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/pipeline/job.hpp"
#include "qarn_core/settings.hpp"
#include "qarn_engine_proto/breaker.hpp"
#include "qarn_engine_proto/client.hpp"
#include "qarn_engine_proto/types.hpp"
#include "qarn_support/async_lock.hpp"

namespace corvane::engine {

inline constexpr std::string_view kTarget = "corvane::engine";
inline constexpr std::string_view kEngineProgram = "corvane-engine";
// The model the engine loads when it is given none.
inline constexpr std::string_view kDefaultAsrModel = "parakeet-tdt-0.6b-v2-int8";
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

// The speech models in force, each with an optional note for the page.
struct SpeechModels {
  std::string transcription;
  std::optional<std::string> transcription_note;
  std::string dictation;
  std::optional<std::string> dictation_note;
};

// The speech models in force for this data folder and these settings. Until
// the app has a model catalog and the user's model choices, both tasks use
// the engine's default model.
SpeechModels speech_models(const std::filesystem::path& data_dir, const qarn_core::settings::Settings& settings);

using qarn_engine_proto::Awaitable;

// An engine whose child starts on its first request. Concurrent first
// requests start one child. A new command retires the running engine in the
// background: a request that already holds it finishes on it, the next one
// starts a child with the new command.
class LazyEngine final : public qarn_engine_proto::Engine {
 public:
  LazyEngine(qarn_engine_proto::EngineCommand command, std::shared_ptr<qarn_engine_proto::Breaker> breaker);
  ~LazyEngine() override;

  // The engine in use, started from the current command when there is none.
  Awaitable<qarn_engine_proto::Result<std::shared_ptr<qarn_engine_proto::ProcessEngine>>> get();
  qarn_engine_proto::EngineCommand command() const;
  // Replaces the command when it starts a different child and retires the
  // engine in use; answers whether the command changed.
  Awaitable<bool> set_command(qarn_engine_proto::EngineCommand command);

  Awaitable<qarn_engine_proto::Result<qarn_engine_proto::HelloResult>> hello() override;
  Awaitable<qarn_engine_proto::Result<qarn_engine_proto::TranscribeResult>> transcribe(
      qarn_engine_proto::TranscribeReq req, qarn_engine_proto::ProgressFn progress) override;
  Awaitable<qarn_engine_proto::Result<qarn_engine_proto::DiarizeResult>> diarize(
      qarn_engine_proto::DiarizeReq req, qarn_engine_proto::ProgressFn progress) override;
  Awaitable<qarn_engine_proto::Result<qarn_engine_proto::EmbedResult>> embed(qarn_engine_proto::EmbedReq req) override;
  Awaitable<qarn_engine_proto::Result<qarn_engine_proto::VadResult>> vad(qarn_engine_proto::VadReq req) override;
  Awaitable<qarn_engine_proto::Result<void>> prepare(qarn_engine_proto::ProgressFn progress) override;
  Awaitable<qarn_engine_proto::Result<void>> fetch(std::string model_id) override;
  // Ends the running child without starting anything; the engine stays in
  // use and starts a new child on its next request.
  Awaitable<qarn_engine_proto::Result<void>> release() override;

 private:
  // Waits for the engine lock; none when the caller gave up while waiting.
  Awaitable<std::optional<qarn_support::AsyncLock::Held>> acquire();

  mutable std::mutex command_mutex_;  // taken inside the engine lock when both are needed
  qarn_engine_proto::EngineCommand command_;
  std::unique_ptr<qarn_support::AsyncLock> lock_;  // the asynchronous engine lock
  std::shared_ptr<qarn_engine_proto::ProcessEngine> engine_;
  std::shared_ptr<qarn_engine_proto::Breaker> breaker_;
};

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
