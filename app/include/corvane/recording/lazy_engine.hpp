// The app's speech engines as the pipeline and the self-check use them: an
// engine that starts its child on the first request and changes its command
// when the user's model choice does. The shared state keeps the CPU engine;
// the self-check builds one of its own.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "qarn_engine_proto/breaker.hpp"
#include "qarn_engine_proto/client.hpp"
#include "qarn_engine_proto/types.hpp"
#include "qarn_support/async_lock.hpp"

namespace corvane::engine {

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

}  // namespace corvane::engine
