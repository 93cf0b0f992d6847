#include "qarn_dictation/warm.hpp"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>

#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"
#include "qarn_support/async_lock.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_dictation::warm {

namespace asio = boost::asio;
using std::chrono::milliseconds;

namespace {

constexpr std::string_view kTarget = "qarn_dictation::warm";

Awaitable<void> steady_sleep(milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  boost::system::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

void ignore_progress(std::string_view, float) {}

}  // namespace

struct WarmEngine::Shared {
  Shared(asio::any_io_executor executor, StartFn start, SleepFn sleep, std::optional<milliseconds> linger)
      : executor(executor),
        start(std::move(start)),
        sleep(sleep ? std::move(sleep) : SleepFn(steady_sleep)),
        slot_lock(executor),
        linger(linger) {}

  // A started child and whether its models are prepared.
  struct Loaded {
    EnginePtr engine;
    bool prepared = false;
  };

  asio::any_io_executor executor;
  const StartFn start;
  const SleepFn sleep;

  // Serialises starting, preparing and releasing; not held while a
  // transcription request runs.
  qarn_support::AsyncLock slot_lock;
  std::optional<Loaded> slot;

  mutable std::mutex values;
  std::optional<milliseconds> linger;
  milliseconds max_len{kDefaultMaxLen};
  std::optional<std::string> last_error;

  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uint64_t> busy{0};
};

namespace {

using Shared = WarmEngine::Shared;

Error cancelled() { return Error::engine(qarn_engine_proto::Error::cancelled()); }

Awaitable<Result<EnginePtr>> ready_in(std::shared_ptr<Shared> s) {
  auto held = co_await s->slot_lock.lock();
  if (!held) co_return std::unexpected(cancelled());
  if (!s->slot) {
    auto started = s->start();
    if (!started) co_return std::unexpected(Error::engine(std::move(started).error()));
    s->slot = Shared::Loaded{std::move(*started), false};
  }
  if (!s->slot->prepared) {
    // The engine is kept by its own reference: a release waits for this lock.
    const EnginePtr engine = s->slot->engine;
    auto preparing = engine->prepare(ignore_progress);
    auto prepared = co_await std::move(preparing);
    if (!prepared) co_return std::unexpected(Error::engine(std::move(prepared).error()));
    s->slot->prepared = true;
  }
  co_return s->slot->engine;
}

Awaitable<void> release_in(std::shared_ptr<Shared> s) {
  std::optional<Shared::Loaded> taken;
  {
    auto held = co_await s->slot_lock.lock();
    if (!held) co_return;
    taken = std::exchange(s->slot, std::nullopt);
  }
  if (!taken) co_return;
  auto releasing = taken->engine->release();
  auto released = co_await std::move(releasing);
  if (!released) qarn_log::warn(kTarget, "dictation engine release: {}", released.error().message());
}

Awaitable<void> release_after(std::shared_ptr<Shared> s, milliseconds delay, std::uint64_t generation) {
  if (delay.count() > 0) {
    auto sleeping = s->sleep(delay);
    co_await std::move(sleeping);
  }
  if (s->generation.load() != generation || s->busy.load() != 0) co_return;
  qarn_log::info(kTarget, "dictation engine idle for {}, releasing", qarn_engine_proto::format_duration(delay));
  auto releasing = release_in(s);
  co_await std::move(releasing);
}

void schedule_release_in(const std::shared_ptr<Shared>& s, milliseconds delay) {
  asio::co_spawn(s->executor, release_after(s, delay, s->generation.load()),
                 qarn_log::report_escaped("dictation engine task"));
}

void set_error_in(Shared& s, std::optional<std::string> error) {
  std::lock_guard lock(s.values);
  s.last_error = std::move(error);
}

Awaitable<void> prewarm_in(std::shared_ptr<Shared> s) {
  auto readying = ready_in(s);
  auto got = co_await std::move(readying);
  if (got) {
    set_error_in(*s, std::nullopt);
  } else {
    const auto text = got.error().message();
    qarn_log::warn(kTarget, "dictation engine prewarm failed: {}", text);
    set_error_in(*s, text);
  }
  std::optional<milliseconds> linger;
  milliseconds max_len{0};
  {
    std::lock_guard lock(s->values);
    linger = s->linger;
    max_len = s->max_len;
  }
  if (!linger) co_return;
  schedule_release_in(s, std::max<milliseconds>(max_len + kPrewarmMargin, *linger));
}

// A transcription in progress: it voids every release scheduled before it
// started and every one scheduled while it ran, also when its caller gives
// up on it.
class InUse {
 public:
  explicit InUse(Shared& s) : s_(s) {
    s_.generation.fetch_add(1);
    s_.busy.fetch_add(1);
  }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;
  ~InUse() {
    s_.busy.fetch_sub(1);
    s_.generation.fetch_add(1);
  }

 private:
  Shared& s_;
};

Awaitable<Result<qarn_engine_proto::TranscribeResult>> transcribe_in(std::shared_ptr<Shared> s,
                                                                     std::filesystem::path audio,
                                                                     std::vector<std::string> lexicon) {
  InUse in_use(*s);
  auto readying = ready_in(s);
  QARN_CO_TRY(engine, co_await std::move(readying));
  qarn_engine_proto::TranscribeReq req{qarn_support::lossy_utf8(audio.string()), "en", std::move(lexicon),
                                       std::nullopt};
  auto transcribing = engine->transcribe(std::move(req), ignore_progress);
  auto result = co_await std::move(transcribing);
  if (result) co_return std::move(*result);
  {
    auto held = co_await s->slot_lock.lock();
    if (held && s->slot) s->slot->prepared = false;
  }
  co_return std::unexpected(Error::engine(std::move(result).error()));
}

}  // namespace

WarmEngine WarmEngine::with_spawn(asio::any_io_executor executor, StartFn start, settings::KeepWarm keep_warm,
                                  SleepFn sleep) {
  return WarmEngine(
      std::make_shared<Shared>(executor, std::move(start), std::move(sleep), settings::linger_of(keep_warm)));
}

void WarmEngine::set_max_len(milliseconds max_len) {
  std::lock_guard lock(shared_->values);
  shared_->max_len = max_len;
}

void WarmEngine::set_keep_warm(settings::KeepWarm keep_warm) {
  std::lock_guard lock(shared_->values);
  shared_->linger = settings::linger_of(keep_warm);
}

void WarmEngine::set_error(std::optional<std::string> error) { set_error_in(*shared_, std::move(error)); }

std::optional<std::string> WarmEngine::last_error() const {
  std::lock_guard lock(shared_->values);
  return shared_->last_error;
}

std::optional<milliseconds> WarmEngine::linger() const {
  std::lock_guard lock(shared_->values);
  return shared_->linger;
}

void WarmEngine::prewarm() {
  shared_->generation.fetch_add(1);
  asio::co_spawn(shared_->executor, prewarm_in(shared_), qarn_log::report_escaped("dictation engine task"));
}

void WarmEngine::schedule_release(std::optional<milliseconds> delay) {
  if (delay) schedule_release_in(shared_, *delay);
}

Awaitable<Result<EnginePtr>> WarmEngine::ready() { return ready_in(shared_); }

Awaitable<Result<qarn_engine_proto::TranscribeResult>> WarmEngine::transcribe(std::filesystem::path audio,
                                                                              std::vector<std::string> lexicon) {
  return transcribe_in(shared_, std::move(audio), std::move(lexicon));
}

Awaitable<void> WarmEngine::release() { return release_in(shared_); }

Awaitable<bool> WarmEngine::loaded() {
  auto held = co_await shared_->slot_lock.lock();
  co_return held && shared_->slot.has_value();
}

qarn_engine_proto::EngineCommand command(const std::filesystem::path& engine_program,
                                         const std::filesystem::path& models_dir) {
  qarn_engine_proto::EngineCommand c;
  c.program = engine_program;
  c.args = {"--models-dir", qarn_support::lossy_utf8(models_dir.string()), "--dictation"};
  c.base_timeout = kRequestTimeout;
  c.model_timeout = kModelTimeout;
  c.max_line_bytes = kMaxEventLine;
  return c;
}

}  // namespace qarn_dictation::warm
