// The reconciler's loop and its wake-up. The loop waits on a one-place
// channel of its own; a poke, the cancellation and the pause's end each put
// a wake-up there, and a wake-up that finds the place taken is the same as
// the one already waiting, so several count as one.
#include <atomic>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "qarn_agent/brain/folder/grammar.hpp"
#include "qarn_agent/brain/folder/reconciler_loop.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/blocking.hpp"

namespace qarn_agent::brain::folder {
namespace {

namespace asio = boost::asio;
using WakeChannel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// The process's wake-up: forwarded to the running loop, or kept (once) for
// the next loop to start.
class Pokes {
 public:
  void signal() {
    std::function<void()> wake;
    {
      const std::lock_guard lock(mutex_);
      if (!waiter_) {
        pending_ = true;
        return;
      }
      wake = waiter_;
    }
    wake();
  }

  void attach(std::function<void()> waiter) {
    bool pending = false;
    {
      const std::lock_guard lock(mutex_);
      waiter_ = waiter;
      pending = std::exchange(pending_, false);
    }
    if (pending) waiter();
  }

  void detach() {
    const std::lock_guard lock(mutex_);
    waiter_ = nullptr;
  }

 private:
  std::mutex mutex_;
  std::function<void()> waiter_;
  bool pending_ = false;
};

Pokes& pokes() {
  static Pokes instance;
  return instance;
}

// A steady clock pause; a pause that was replaced never fires.
class SteadyTurnTimer final : public TurnTimer {
 public:
  explicit SteadyTurnTimer(const asio::any_io_executor& executor) : timer_(executor) {}

  void arm(std::chrono::milliseconds after, std::function<void()> elapsed) override {
    const auto armed = ++*generation_;
    timer_.expires_after(after);
    timer_.async_wait([generation = generation_, armed, elapsed = std::move(elapsed)](boost::system::error_code ec) {
      if (!ec && generation->load() == armed) elapsed();
    });
  }

  ~SteadyTurnTimer() override { timer_.cancel(); }

 private:
  asio::steady_timer timer_;
  std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

void remember(std::optional<CleanPass>& memory, Tick tick) {
  if (std::holds_alternative<Tick::Reset>(tick.outcome)) memory.reset();
  if (auto* synced = std::get_if<Tick::Synced>(&tick.outcome)) memory = std::move(synced->pass);
}

}  // namespace

void poke() { pokes().signal(); }

asio::awaitable<void> run_reconciler(std::filesystem::path data_dir, std::shared_ptr<const qarn_core::Db> db,
                                     CancelToken cancel, LoopOptions options) {
  const auto executor = co_await asio::this_coro::executor;
  // Shared with the wakers, which may outlive the loop.
  auto wakes = std::make_shared<WakeChannel>(executor, 1);
  const auto wake = [wakes] { wakes->try_send(boost::system::error_code{}); };
  auto timer = options.timer ? options.timer : std::make_shared<SteadyTurnTimer>(executor);
  cancel.on_cancel(wake);
  pokes().attach(wake);

  std::optional<CleanPass> memory;
  while (!cancel.is_cancelled()) {
    auto work = [db, data_dir, memory] { return tick(*db, data_dir, memory); };
    auto turn = co_await qarn_support::blocking(std::move(work));
    if (!turn) {
      qarn_log::warn(kLogTarget, "brain folder: the reconcile task failed: {}", turn.error().what);
    } else {
      if (options.on_turn) options.on_turn(*turn);
      remember(memory, std::move(*turn));
    }
    if (cancel.is_cancelled()) break;
    timer->arm(kTurnPause, wake);
    (void)co_await wakes->async_receive(asio::as_tuple(asio::use_awaitable));
  }
  pokes().detach();
}

}  // namespace qarn_agent::brain::folder
