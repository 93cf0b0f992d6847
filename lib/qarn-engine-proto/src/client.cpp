#include "qarn_engine_proto/client.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "child_process.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/async_lock.hpp"
#include "qarn_support/blocking.hpp"
#include "qarn_support/race_operators.hpp"
#include "qarn_support/result.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_engine_proto {
namespace asio = boost::asio;
using namespace std::chrono_literals;
using detail::Running;

namespace {

constexpr std::string_view kClientLogTarget = "qarn_engine_proto::client";
constexpr auto kIdleCheckEvery = 250ms;
constexpr auto kShutdownWait = 2s;
constexpr auto kDrainWait = 2s;
constexpr auto kUnaskedStatusWait = 500ms;
constexpr std::size_t kShownLineChars = 200;

template <class... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
  qarn_log::warn(kClientLogTarget, format, std::forward<Args>(args)...);
}

Error breaker_open() { return Error::breaker_open(std::string(kBreakerUserText)); }

// The audio path of the ops that carry one.
std::string* audio_path_of(Op& op) {
  return std::visit(
      [](auto& req) -> std::string* {
        if constexpr (requires { req.audio_path; })
          return &req.audio_path;
        else
          return nullptr;
      },
      op);
}

// The time-out of a request on this audio, read on the blocking pool, never
// on the engine's executor. The read is short and not cancellable; a caller
// who gives up meanwhile is stopped at its next await.
Awaitable<std::chrono::nanoseconds> audio_timeout(std::chrono::nanoseconds base, const std::string& path) {
  auto measure = [base, path = std::optional(path)] { return request_timeout(base, path); };
  auto measured = co_await qarn_support::blocking(std::move(measure));
  // A failed read leaves the base time-out.
  co_return measured.value_or(base);
}

// Kills and reaps a child that is done with, and hands back its stderr tail.
// The caller owns the child and drops it afterwards.
//
// Coroutines in this file take what they work on by reference to the
// caller's named objects and are awaited as whole statements: g++ 12 destroys
// temporaries of an await expression (a moved-in owner, a lambda turned
// into a function) at the wrong time.
Awaitable<std::string> finish(Running& child, const asio::any_io_executor& executor) {
  auto reaped = co_await child.kill_and_reap();
  if (!reaped) warn("cannot reap engine: {}", reaped.error().message());
  const std::function<bool()> drained = [&child] { return child.drain_done(); };
  co_await detail::poll_until(executor, drained, kDrainWait);
  child.stop_drain();
  co_return child.tail();
}

// What one exchange of a request line came to.
struct Outcome {
  enum class Kind { Final, Protocol, Gone, TimedOut, Cancelled } kind;
  Event event;
  std::string text;
};

Awaitable<Outcome> exchange(Running& child, const std::string& line, std::uint64_t id, const ProgressFn& progress) {
  using K = Outcome::Kind;
  const bool written = co_await child.write(line);
  if (!written) co_return Outcome{K::Gone, {}, {}};
  for (;;) {
    const Running::Read read = co_await child.read_line();
    switch (read) {
      case Running::Read::Gone:
        co_return Outcome{K::Gone, {}, {}};
      case Running::Read::TooLong:
        co_return Outcome{
            K::Protocol, {}, fmt::format("engine wrote a line longer than {} bytes", child.max_line_bytes())};
      case Running::Read::Line:
        break;
    }
    std::string_view text = child.line();
    if (text.ends_with('\r')) text.remove_suffix(1);
    if (!qarn_support::is_valid_utf8(text))
      co_return Outcome{K::Protocol, {}, "engine wrote a non-UTF-8 line: invalid UTF-8 sequence"};
    auto event = decode_event(text);
    if (!event) {
      co_return Outcome{K::Protocol,
                        {},
                        fmt::format("engine wrote a line that is not an event ({}): {}", event.error(),
                                    qarn_support::first_chars(text, kShownLineChars))};
    }
    if (event->id != id) {
      warn("engine event for id {} while waiting on {}; skipped", event->id, id);
      continue;
    }
    if (auto* p = std::get_if<Progress>(&event->kind)) {
      if (progress) progress(p->stage, p->fraction);
      continue;
    }
    co_return Outcome{K::Final, std::move(*event), {}};
  }
}

// A request's diagnostic form in error texts: its line as the engine wrote it.
std::string render(const Event& event) {
  std::string line = encode_event(event);
  if (line.ends_with('\n')) line.pop_back();
  return line;
}

template <class T>
Result<T> expect_event(Result<Event> got, std::string_view expected) {
  Event event = QARN_TRY(std::move(got));
  if (auto* value = std::get_if<T>(&event.kind)) return std::move(*value);
  return std::unexpected(Error::protocol(fmt::format("expected a {} event, got {}", expected, render(event))));
}

}  // namespace

// The engine's shared state. Requests, the idle watcher and the abandon guard
// all reach the child through `slot_lock`, whose waiters are served in
// arrival order and can give up while they wait.
struct ProcessEngine::Inner {
  Inner(asio::any_io_executor ex, EngineCommand cmd, std::shared_ptr<Breaker> b)
      : executor(std::move(ex)),
        command(std::move(cmd)),
        name(process_name(qarn_support::lossy_utf8(command.program.string()))),
        slot_lock(executor),
        breaker(std::move(b)) {}

  asio::any_io_executor executor;
  const EngineCommand command;
  const std::string name;
  qarn_support::AsyncLock slot_lock;
  std::unique_ptr<Running> child;  // only the holder of slot_lock touches it
  std::atomic<std::uint64_t> next_id{1};
  std::shared_ptr<Breaker> breaker;
};

namespace {

using Inner = ProcessEngine::Inner;

Awaitable<void> reap_cancelled(std::unique_ptr<Running> child, asio::any_io_executor executor) {
  auto tail = co_await finish(*child, executor);
  warn("cancelled engine reaped. stderr: {}", tail);
}

// Runs while a request owns the slot. When the request is abandoned in the
// middle of its exchange (the caller cancelled it, or its coroutine was
// destroyed) the child would go on working for nobody and block the next
// request, so it is killed at once and reaped in the background.
class KillIfAbandoned {
 public:
  explicit KillIfAbandoned(Inner& inner) : inner_(inner) {}
  KillIfAbandoned(const KillIfAbandoned&) = delete;
  ~KillIfAbandoned() {
    if (!inner_.child || !inner_.child->in_request) return;
    warn("engine request cancelled; killing the engine");
    std::unique_ptr<Running> child = std::move(inner_.child);
    child->kill_now();
    asio::co_spawn(inner_.executor, reap_cancelled(std::move(child), inner_.executor), asio::detached);
  }

 private:
  Inner& inner_;
};

struct UnaskedEnd {
  std::string tail;
  bool breaker_open = false;
};

// Ends a child that went away without being asked and tells the breaker.
Awaitable<UnaskedEnd> end_unasked(Inner& inner, Running& child) {
  const auto alive = std::chrono::steady_clock::now() - child.started();
  co_await child.wait_exit(kUnaskedStatusWait);
  const std::optional<int> status = child.wait_status();
  UnaskedEnd end;
  end.tail = co_await finish(child, inner.executor);
  if (inner.breaker)
    end.breaker_open = inner.breaker->record_unasked(ChildKind::Engine, Death::from(inner.name, status, alive));
  co_return end;
}

// Makes sure the slot holds a live idle child, replacing one that died while
// idle or was left behind by an abandoned request.
Awaitable<Result<void>> ensure_child(Inner& inner) {
  if (inner.child) {
    const bool exited = inner.child->has_exited();
    if (!exited && !inner.child->in_request) co_return Result<void>{};
    std::unique_ptr<Running> old = std::move(inner.child);
    std::string tail;
    if (exited && !old->in_request) {
      UnaskedEnd end = co_await end_unasked(inner, *old);
      tail = std::move(end.tail);
    } else {
      tail = co_await finish(*old, inner.executor);
    }
    warn("engine {}; starting a new one. stderr: {}", exited ? "exited while idle" : "abandoned mid-request", tail);
  }
  if (inner.breaker && inner.breaker->is_open(ChildKind::Engine)) co_return std::unexpected(breaker_open());
  QARN_CO_TRY(started, Running::start(inner.executor, inner.command));
  inner.child = std::move(started);
  co_return Result<void>{};
}

Awaitable<Outcome> exchange_until(Inner& inner, const std::string& line, std::uint64_t id, const ProgressFn& progress,
                                  std::chrono::steady_clock::time_point deadline) {
  using namespace qarn_support::race_operators;
  asio::steady_timer timer(inner.executor, deadline);
  auto exchanged = exchange(*inner.child, line, id, progress);
  auto expired = timer.async_wait(asio::use_awaitable);
  auto first = co_await (std::move(exchanged) || std::move(expired));
  // A caller who gave up cancels both waits; what they came to says nothing
  // about the child, which the abandon guard now ends.
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) co_return Outcome{Outcome::Kind::Cancelled, {}, {}};
  if (first.index() == 1) co_return Outcome{Outcome::Kind::TimedOut, {}, {}};
  co_return std::get<0>(std::move(first));
}

Awaitable<Result<Event>> call_locked(const std::shared_ptr<Inner>& self, const Op& op, std::chrono::nanoseconds timeout,
                                     const ProgressFn& progress) {
  Inner& inner = *self;
  // Holding it is the right to exchange a request with the child.
  auto lock = co_await inner.slot_lock.lock();
  if (!lock) co_return std::unexpected(Error::cancelled());
  KillIfAbandoned guard(inner);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::uint64_t id = inner.next_id.fetch_add(1);
  QARN_CO_TRY(line, encode(id, op));

  bool restarted = false;
  for (;;) {
    QARN_CO_CHECK(co_await ensure_child(inner));
    inner.child->in_request = true;
    Outcome outcome = co_await exchange_until(inner, line, id, progress, deadline);
    switch (outcome.kind) {
      case Outcome::Kind::Final: {
        inner.child->in_request = false;
        if (auto* failed = std::get_if<ErrorEvent>(&outcome.event.kind))
          co_return std::unexpected(Error::engine(failed->message));
        co_return std::move(outcome.event);
      }
      case Outcome::Kind::Cancelled:
        co_return std::unexpected(Error::cancelled());
      case Outcome::Kind::TimedOut: {
        std::unique_ptr<Running> child = std::move(inner.child);
        auto tail = co_await finish(*child, inner.executor);
        co_return std::unexpected(Error::timed_out(timeout, std::move(tail)));
      }
      case Outcome::Kind::Protocol: {
        std::unique_ptr<Running> child = std::move(inner.child);
        co_await finish(*child, inner.executor);
        co_return std::unexpected(Error::protocol(std::move(outcome.text)));
      }
      case Outcome::Kind::Gone: {
        std::unique_ptr<Running> child = std::move(inner.child);
        UnaskedEnd end = co_await end_unasked(inner, *child);
        if (end.breaker_open) {
          warn("engine exited mid-request and the breaker is open; not restarting. stderr: {}", end.tail);
          co_return std::unexpected(breaker_open());
        }
        if (restarted) co_return std::unexpected(Error::exited(std::move(end.tail)));
        warn("engine exited mid-request; restarting once. stderr: {}", end.tail);
        restarted = true;
        break;
      }
    }
  }
}

// One request: the deadline, the path map, then the exchange under the slot.
Awaitable<Result<Event>> call(const std::shared_ptr<Inner>& self, const Op& request,
                              std::optional<std::chrono::nanoseconds> timeout, const ProgressFn& progress) {
  Op op = request;
  try {
    std::string* path = audio_path_of(op);
    // g++ 12 miscompiles co_await inside a conditional expression, so this
    // stays a plain if.
    std::optional<std::string> audio;
    if (path) audio = *path;
    std::chrono::nanoseconds limit{};
    if (timeout)
      limit = *timeout;
    else if (!audio)
      limit = self->command.base_timeout;
    else
      limit = co_await audio_timeout(self->command.base_timeout, *audio);
    if (path) {
      auto mapped = self->command.path_map.map(*path);
      if (!mapped) co_return std::unexpected(Error::path_map(std::move(mapped).error()));
      *path = std::move(*mapped);
    }
    auto result = co_await call_locked(self, op, limit, progress);
    co_return result;
  } catch (const boost::system::system_error&) {
    // The run time ends an abandoned operation by raising its cancellation
    // at the next suspension; the guard has already killed the child.
    co_return std::unexpected(Error::cancelled());
  } catch (const std::exception& e) {
    co_return std::unexpected(Error::io(e.what()));
  }
}

Awaitable<Result<void>> shutdown_locked(Inner& inner) {
  std::unique_ptr<Running> child = std::move(inner.child);
  if (!child) co_return Result<void>{};
  const std::uint64_t id = inner.next_id.fetch_add(1);
  // A child that cannot take the request is past asking; the wait below
  // and the kill settle it.
  auto line = encode(id, ShutdownReq{});
  if (line) co_await child->write(*line);
  child->close_input();

  const Running::Wait ended = co_await child->wait_exit(kShutdownWait);
  if (ended == Running::Wait::Exited) {
    co_await finish(*child, inner.executor);
    co_return Result<void>{};
  }
  if (ended == Running::Wait::Failed) {
    auto failure = Error::io(child->wait_error());
    co_await finish(*child, inner.executor);
    co_return std::unexpected(failure);
  }
  auto killed = co_await child->kill_and_reap();
  auto tail = co_await finish(*child, inner.executor);
  QARN_CO_CHECK(std::move(killed));
  warn("engine ignored shutdown and was killed. stderr: {}", tail);
  co_return std::unexpected(Error::timed_out(kShutdownWait, std::move(tail)));
}

Awaitable<Result<void>> shutdown_engine(std::shared_ptr<Inner> self) {
  try {
    auto lock = co_await self->slot_lock.lock();
    if (!lock) co_return std::unexpected(Error::cancelled());
    auto result = co_await shutdown_locked(*self);
    co_return result;
  } catch (const boost::system::system_error&) {
    co_return std::unexpected(Error::cancelled());
  }
}

// Notices children that die while idle, so their deaths reach the breaker
// without waiting for the next request. Never stops a live child.
Awaitable<void> watch_idle(std::weak_ptr<Inner> weak, asio::any_io_executor executor) {
  asio::steady_timer timer(executor);
  for (;;) {
    timer.expires_after(kIdleCheckEvery);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    auto self = weak.lock();
    if (!self) co_return;
    auto lock = self->slot_lock.try_lock();
    if (!lock) continue;
    if (self->child && !self->child->in_request && self->child->has_exited()) {
      std::unique_ptr<Running> child = std::move(self->child);
      UnaskedEnd end = co_await end_unasked(*self, *child);
      warn("engine exited while idle{}. stderr: {}", end.breaker_open ? "; the breaker is open" : "", end.tail);
    }
  }
}

}  // namespace

Result<std::string> encode(std::uint64_t id, const Op& op) {
  try {
    return encode_request(Request{id, op});
  } catch (const std::exception& e) {
    return std::unexpected(Error::protocol(fmt::format("cannot encode request: {}", e.what())));
  }
}

ProcessEngine::ProcessEngine(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
ProcessEngine::~ProcessEngine() = default;

Result<std::shared_ptr<ProcessEngine>> ProcessEngine::start(asio::any_io_executor executor, EngineCommand command,
                                                            std::shared_ptr<Breaker> breaker) {
  if (breaker && breaker->is_open(ChildKind::Engine)) return std::unexpected(breaker_open());
  auto inner = std::make_shared<Inner>(executor, std::move(command), std::move(breaker));
  inner->child = QARN_TRY(Running::start(executor, inner->command));
  if (inner->breaker) asio::co_spawn(executor, watch_idle(inner, executor), asio::detached);
  return std::shared_ptr<ProcessEngine>(new ProcessEngine(std::move(inner)));
}

Result<std::shared_ptr<ProcessEngine>> ProcessEngine::spawn(asio::any_io_executor executor, EngineCommand command) {
  return start(std::move(executor), std::move(command), nullptr);
}

Result<std::shared_ptr<ProcessEngine>> ProcessEngine::spawn_with_breaker(asio::any_io_executor executor,
                                                                         EngineCommand command,
                                                                         std::shared_ptr<Breaker> breaker) {
  return start(std::move(executor), std::move(command), std::move(breaker));
}

const EngineCommand& ProcessEngine::command() const { return inner_->command; }
const std::string& ProcessEngine::name() const { return inner_->name; }

Awaitable<Result<HelloResult>> ProcessEngine::hello() {
  const Op op = HelloReq{};
  const ProgressFn none;
  auto got = co_await call(inner_, op, std::nullopt, none);
  co_return expect_event<HelloResult>(std::move(got), "hello");
}

Awaitable<Result<TranscribeResult>> ProcessEngine::transcribe(TranscribeReq req, ProgressFn progress) {
  const Op op = std::move(req);
  const ProgressFn sink = std::move(progress);
  auto got = co_await call(inner_, op, std::nullopt, sink);
  co_return expect_event<TranscribeResult>(std::move(got), "transcribed");
}

Awaitable<Result<DiarizeResult>> ProcessEngine::diarize(DiarizeReq req, ProgressFn progress) {
  const Op op = std::move(req);
  const ProgressFn sink = std::move(progress);
  auto got = co_await call(inner_, op, std::nullopt, sink);
  co_return expect_event<DiarizeResult>(std::move(got), "diarized");
}

Awaitable<Result<EmbedResult>> ProcessEngine::embed(EmbedReq req) {
  const Op op = std::move(req);
  const ProgressFn sink = nullptr;
  auto got = co_await call(inner_, op, std::nullopt, sink);
  co_return expect_event<EmbedResult>(std::move(got), "embedded");
}

Awaitable<Result<VadResult>> ProcessEngine::vad(VadReq req) {
  const Op op = std::move(req);
  const ProgressFn sink = nullptr;
  auto got = co_await call(inner_, op, std::nullopt, sink);
  co_return expect_event<VadResult>(std::move(got), "vad");
}

namespace {
bool lists(const HelloResult& hello, std::string_view op) {
  return std::find(hello.ops.begin(), hello.ops.end(), op) != hello.ops.end();
}
}  // namespace

Awaitable<Result<void>> ProcessEngine::prepare(ProgressFn progress) {
  QARN_CO_TRY(hello_result, co_await hello());
  if (!lists(hello_result, "prepare")) co_return Result<void>{};
  const Op op = PrepareReq{};
  auto got = co_await call(inner_, op, inner_->command.model_timeout, progress);
  QARN_CO_CHECK(expect_event<Prepared>(std::move(got), "prepared"));
  co_return Result<void>{};
}

Awaitable<Result<void>> ProcessEngine::fetch(std::string model_id) {
  QARN_CO_TRY(hello_result, co_await hello());
  if (!lists(hello_result, "fetch")) co_return std::unexpected(Error::engine("this engine does not fetch models"));
  const Op op = FetchReq{model_id};
  const ProgressFn none;
  QARN_CO_TRY(got, co_await call(inner_, op, inner_->command.model_timeout, none));
  auto* fetched = std::get_if<FetchResult>(&got.kind);
  if (!fetched || fetched->model_id != model_id)
    co_return std::unexpected(Error::protocol(fmt::format("expected a fetched event, got {}", render(got))));
  co_return Result<void>{};
}

Awaitable<Result<void>> ProcessEngine::release() {
  auto result = co_await shutdown();
  co_return result;
}

Awaitable<Result<void>> ProcessEngine::shutdown() {
  auto result = co_await shutdown_engine(inner_);
  co_return result;
}

}  // namespace qarn_engine_proto
