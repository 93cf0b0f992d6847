// The app's speech engines: the built-in engine's command, the models in force and the engine set.
#include "corvane/recording/engine.hpp"

#include <system_error>

#include "qarn_core/models/choices.hpp"
#include "qarn_core/models/hardware.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/utf8.hpp"

namespace corvane::engine {

std::filesystem::path onnx_exe_beside(const std::optional<std::filesystem::path>& running_exe) {
  if (!running_exe || !running_exe->has_parent_path()) return std::filesystem::path(kEngineProgram);
  return running_exe->parent_path() / kEngineProgram;
}

std::filesystem::path onnx_exe() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return onnx_exe_beside(error ? std::nullopt : std::optional(exe));
}

qarn_engine_proto::EngineCommand onnx_command(const std::filesystem::path& program,
                                              const std::filesystem::path& models_dir) {
  using namespace std::chrono_literals;
  qarn_engine_proto::EngineCommand command;
  command.program = program;
  command.args = {"--models-dir", qarn_support::lossy_utf8(models_dir.native())};
  command.env = {};
  command.path_map = qarn_engine_proto::PathMap::identity();
  command.base_timeout = 600s;
  command.model_timeout = 3600s;
  command.max_line_bytes = qarn_engine_proto::kMaxLineBytes;
  return command;
}

void push_asr_model(std::vector<std::string>& args, std::string_view model_id) {
  if (model_id == kDefaultAsrModel) return;
  args.emplace_back("--asr-model");
  args.emplace_back(model_id);
}

// Paths compare by their components, so "a//b/" equals "a/b"; an empty
// component left by a trailing separator does not count.
static std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> out;
  for (const auto& part : path)
    if (!part.empty()) out.push_back(part);
  return out;
}

bool same_command(const qarn_engine_proto::EngineCommand& a, const qarn_engine_proto::EngineCommand& b) {
  return components(a.program) == components(b.program) && a.args == b.args && a.env == b.env;
}

bool gpu_ready(const qarn_core::settings::Settings& settings) {
  const auto gpu_command = settings.gpu_engine_command();
  return gpu_command && gpu_command->has_value();
}

SpeechModels speech_models(const std::filesystem::path& data_dir, const qarn_core::settings::Settings& settings) {
  namespace models = qarn_core::models;
  const std::filesystem::path models_dir = data_dir / kModelsFolder;
  const models::choices::IsInstalled installed = [&models_dir](std::string_view id) {
    return models::choices::installed(models_dir, id);
  };
  return models::overview::speech_models(models::hardware::probe(), settings.engine, gpu_ready(settings),
                                         models::choices::load(data_dir), installed);
}

AppEngines engine_set(const std::filesystem::path& data_dir, const qarn_core::settings::Settings& settings,
                      std::shared_ptr<qarn_engine_proto::Breaker> breaker, std::string_view transcription_model) {
  qarn_engine_proto::EngineCommand cpu_command = onnx_command(onnx_exe(), data_dir / kModelsFolder);
  push_asr_model(cpu_command.args, transcription_model);
  auto cpu = std::make_shared<LazyEngine>(std::move(cpu_command), breaker);

  std::shared_ptr<qarn_engine_proto::Engine> gpu;
  auto gpu_command = settings.gpu_engine_command();
  if (!gpu_command) {
    qarn_log::warn(kTarget, "GPU engine not configured correctly, using the CPU engine only: {}",
                   gpu_command.error().message());
  } else if (*gpu_command) {
    gpu = std::make_shared<LazyEngine>(std::move(**gpu_command), breaker);
  }
  return AppEngines{.set = EngineSet{.cpu = cpu, .gpu = std::move(gpu)}, .cpu = cpu};
}

}  // namespace corvane::engine
