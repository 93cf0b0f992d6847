// How the desktop program talks to speech engines: the `Engine` interface every
// speech operation goes through, and `ProcessEngine`, which runs an engine
// program as a child process and speaks the line protocol with it.
//
// A `ProcessEngine` sends one request at a time, gives each a deadline that
// grows with the audio, restarts a child that died mid-request once, kills a
// child whose request was abandoned, notices children that die while idle
// (when it has a breaker) and keeps the last 4096 bytes of the child's
// standard error for its error texts.
//
// Operations are coroutines on Boost.Asio. Cancelling one (a cancellation
// slot bound to the caller's completion, or an awaitable operator that gives
// up on it) while its request is being exchanged kills the child at once; the
// operation then ends with the `Cancelled` error. The engine's pipes, timers
// and background tasks live on the executor it was started with: some thread
// must keep running that context, and the engine must not outlive it.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qarn_engine_proto/breaker.hpp"
#include "qarn_engine_proto/error.hpp"
#include "qarn_engine_proto/types.hpp"

namespace qarn_engine_proto {

template <class T>
using Awaitable = boost::asio::awaitable<T>;

// Called once for every progress event of a request with its stage and
// fraction, unchanged. The operation owns it for its whole duration; it may be
// called from whichever thread runs the engine's executor.
using ProgressFn = std::function<void(std::string_view stage, float fraction)>;

// The speech operations, in this order in every implementation.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual Awaitable<Result<HelloResult>> hello() = 0;
  virtual Awaitable<Result<TranscribeResult>> transcribe(TranscribeReq req, ProgressFn progress) = 0;
  virtual Awaitable<Result<DiarizeResult>> diarize(DiarizeReq req, ProgressFn progress) = 0;
  virtual Awaitable<Result<EmbedResult>> embed(EmbedReq req) = 0;
  virtual Awaitable<Result<VadResult>> vad(VadReq req) = 0;
  // Sent only to an engine whose hello lists "prepare"; otherwise succeeds at once.
  virtual Awaitable<Result<void>> prepare(ProgressFn progress) = 0;
  // Download progress reaches the app through the model progress files.
  virtual Awaitable<Result<void>> fetch(std::string model_id) = 0;
  // Ends the running child; the next request starts a new one.
  virtual Awaitable<Result<void>> release() = 0;
};

class ProcessEngine final : public Engine {
 public:
  // Starts the first child at once. With a breaker whose engine kind is open
  // nothing is started and the result is the `BreakerOpen` error; with a
  // breaker, a watcher notices children that die while idle.
  static Result<std::shared_ptr<ProcessEngine>> start(boost::asio::any_io_executor executor, EngineCommand command,
                                                      std::shared_ptr<Breaker> breaker);
  static Result<std::shared_ptr<ProcessEngine>> spawn(boost::asio::any_io_executor executor, EngineCommand command);
  static Result<std::shared_ptr<ProcessEngine>> spawn_with_breaker(boost::asio::any_io_executor executor,
                                                                   EngineCommand command,
                                                                   std::shared_ptr<Breaker> breaker);

  // Kills a child that still runs.
  ~ProcessEngine() override;

  Awaitable<Result<HelloResult>> hello() override;
  Awaitable<Result<TranscribeResult>> transcribe(TranscribeReq req, ProgressFn progress) override;
  Awaitable<Result<DiarizeResult>> diarize(DiarizeReq req, ProgressFn progress) override;
  Awaitable<Result<EmbedResult>> embed(EmbedReq req) override;
  Awaitable<Result<VadResult>> vad(VadReq req) override;
  Awaitable<Result<void>> prepare(ProgressFn progress) override;
  Awaitable<Result<void>> fetch(std::string model_id) override;
  Awaitable<Result<void>> release() override;

  // Asks the child to end, waiting for a request in flight; kills it when it
  // ignores the request for 2 s. Succeeds when there is no child.
  Awaitable<Result<void>> shutdown();

  const EngineCommand& command() const;
  // The process name used in breaker records and incident files.
  const std::string& name() const;

  struct Inner;

 private:
  explicit ProcessEngine(std::shared_ptr<Inner> inner);
  std::shared_ptr<Inner> inner_;
};

// The deadline of a request: the base time-out without audio, else twice the
// audio's length but never less than the base. An audio file whose length
// cannot be read gives the base and a warning.
std::chrono::nanoseconds request_timeout(std::chrono::nanoseconds base, const std::optional<std::string>& audio_path);

// Length of a WAV or FLAC file from its header, in whole milliseconds.
std::optional<std::chrono::milliseconds> audio_len(const std::filesystem::path& path);

// Total sample count and sample rate from a FLAC file's STREAMINFO.
std::optional<std::pair<std::uint64_t, std::uint32_t>> flac_samples(const std::filesystem::path& path);

// One request line, newline included.
Result<std::string> encode(std::uint64_t id, const Op& op);

}  // namespace qarn_engine_proto
