// The app's speech engines as the pipeline and the self-check use them: an engine that starts its child on the first
// request and changes its command when the user's model choice does.
#include "corvane/recording/lazy_engine.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "corvane/recording/engine.hpp"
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

}  // namespace corvane::engine
