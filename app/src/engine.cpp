#include "corvane/engine.hpp"

#include <system_error>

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
  command.max_line_bytes = 64ull * 1024 * 1024;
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

SpeechModels speech_models(const std::filesystem::path&, const qarn_core::settings::Settings&) {
  return SpeechModels{.transcription = std::string(kDefaultAsrModel), .dictation = std::string(kDefaultAsrModel)};
}

}  // namespace corvane::engine

// --- LazyEngine --------------------------------------------------------------

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "qarn_log/log.hpp"

namespace corvane::engine {

namespace asio = boost::asio;
namespace qep = qarn_engine_proto;

namespace {

// Runs in the background after a command change; the old engine's shutdown
// waits for a request still running on it.
Awaitable<void> retire(std::shared_ptr<qep::ProcessEngine> old) {
  auto stopped = co_await old->shutdown();
  if (!stopped) qarn_log::warn(kTarget, "engine with the previous model did not stop cleanly: {}", stopped.error().message());
}

}  // namespace

LazyEngine::LazyEngine(qep::EngineCommand command, std::shared_ptr<qep::Breaker> breaker)
    : command_(std::move(command)), breaker_(std::move(breaker)) {}

LazyEngine::~LazyEngine() = default;

// The lock is made on first use, with the executor of the first caller: the
// engine itself is built before any run time exists.
Awaitable<std::optional<qarn_support::AsyncLock::Held>> LazyEngine::acquire() {
  auto executor = co_await asio::this_coro::executor;
  qarn_support::AsyncLock* lock = nullptr;
  {
    std::lock_guard guard(command_mutex_);
    if (!lock_) lock_ = std::make_unique<qarn_support::AsyncLock>(executor);
    lock = lock_.get();
  }
  auto held = co_await lock->lock();
  co_return held;
}

qep::EngineCommand LazyEngine::command() const {
  std::lock_guard lock(command_mutex_);
  return command_;
}

Awaitable<qep::Result<std::shared_ptr<qep::ProcessEngine>>> LazyEngine::get() {
  auto executor = co_await asio::this_coro::executor;
  auto held = co_await acquire();
  if (!held) co_return std::unexpected(qep::Error::cancelled());
  if (engine_) co_return engine_;
  qep::EngineCommand command = this->command();
  auto started = breaker_ ? qep::ProcessEngine::spawn_with_breaker(executor, std::move(command), breaker_)
                          : qep::ProcessEngine::spawn(executor, std::move(command));
  if (!started) co_return std::unexpected(std::move(started).error());
  engine_ = *started;
  co_return engine_;
}

Awaitable<bool> LazyEngine::set_command(qep::EngineCommand command) {
  auto executor = co_await asio::this_coro::executor;
  auto held = co_await acquire();
  if (!held) co_return false;
  {
    std::lock_guard guard(command_mutex_);
    // A change only in time-outs, the line limit or the path map keeps the
    // running child and is not applied.
    if (same_command(command_, command)) co_return false;
    command_ = std::move(command);
  }
  if (auto old = std::exchange(engine_, nullptr)) asio::co_spawn(executor, retire(std::move(old)), asio::detached);
  co_return true;
}

Awaitable<qep::Result<qep::HelloResult>> LazyEngine::hello() {
  auto engine = co_await get();
  if (!engine) co_return std::unexpected(std::move(engine).error());
  co_return co_await (*engine)->hello();
}

Awaitable<qep::Result<qep::TranscribeResult>> LazyEngine::transcribe(qep::TranscribeReq req, qep::ProgressFn progress) {
  auto engine = co_await get();
  if (!engine) co_return std::unexpected(std::move(engine).error());
  auto result = co_await (*engine)->transcribe(std::move(req), std::move(progress));
  co_return result;
}

Awaitable<qep::Result<qep::DiarizeResult>> LazyEngine::diarize(qep::DiarizeReq req, qep::ProgressFn progress) {
  auto engine = co_await get();
  if (!engine) co_return std::unexpected(std::move(engine).error());
  auto result = co_await (*engine)->diarize(std::move(req), std::move(progress));
  co_return result;
}

Awaitable<qep::Result<qep::EmbedResult>> LazyEngine::embed(qep::EmbedReq req) {
  auto engine = co_await get();
  if (!engine) co_return std::unexpected(std::move(engine).error());
  auto result = co_await (*engine)->embed(std::move(req));
  co_return result;
}

Awaitable<qep::Result<qep::VadResult>> LazyEngine::vad(qep::VadReq req) {
  auto engine = co_await get();
  if (!engine) co_return std::unexpected(std::move(engine).error());
  auto result = co_await (*engine)->vad(std::move(req));
  co_return result;
}

Awaitable<qep::Result<void>> LazyEngine::prepare(qep::ProgressFn progress) {
  auto engine = co_await get();
  if (!engine) co_return std::unexpected(std::move(engine).error());
  auto result = co_await (*engine)->prepare(std::move(progress));
  co_return result;
}

Awaitable<qep::Result<void>> LazyEngine::fetch(std::string model_id) {
  auto engine = co_await get();
  if (!engine) co_return std::unexpected(std::move(engine).error());
  auto result = co_await (*engine)->fetch(std::move(model_id));
  co_return result;
}

Awaitable<qep::Result<void>> LazyEngine::release() {
  std::shared_ptr<qep::ProcessEngine> engine;
  {
    auto held = co_await acquire();
    if (!held) co_return std::unexpected(qep::Error::cancelled());
    engine = engine_;
  }
  if (!engine) co_return qep::Result<void>{};
  auto result = co_await engine->release();
  co_return result;
}

AppEngines engine_set(const std::filesystem::path& data_dir, const qarn_core::settings::Settings& settings,
                      std::shared_ptr<qep::Breaker> breaker, std::string_view transcription_model) {
  qep::EngineCommand cpu_command = onnx_command(onnx_exe(), data_dir / kModelsFolder);
  push_asr_model(cpu_command.args, transcription_model);
  auto cpu = std::make_shared<LazyEngine>(std::move(cpu_command), breaker);

  std::shared_ptr<qep::Engine> gpu;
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
