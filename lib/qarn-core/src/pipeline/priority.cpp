#include "qarn_core/pipeline/priority.hpp"

#include <deque>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "pipeline/signal.hpp"
#include "qarn_support/race_operators.hpp"

namespace qarn_core::pipeline::priority {

namespace detail {

using pipeline::detail::Signal;

struct SchedulerState {
  std::mutex mutex;
  std::size_t foreground = 0;
  std::shared_ptr<Signal> foreground_changed = Signal::create();
  // The turn lock: granted to tickets strictly in the order they were drawn.
  bool locked = false;
  std::uint64_t next_ticket = 0;
  std::deque<std::uint64_t> queue;
  std::shared_ptr<Signal> lock_changed = Signal::create();

  std::pair<std::size_t, std::uint64_t> read_foreground() {
    std::lock_guard lock(mutex);
    return {foreground, foreground_changed->generation()};
  }
  void raise_foreground() {
    {
      std::lock_guard lock(mutex);
      ++foreground;
    }
    foreground_changed->notify();
  }
  void lower_foreground() {
    {
      std::lock_guard lock(mutex);
      if (foreground > 0) --foreground;
    }
    foreground_changed->notify();
  }
  void unlock_turn() {
    {
      std::lock_guard lock(mutex);
      locked = false;
    }
    lock_changed->notify();
  }
};

struct WatchedFlag {
  std::mutex mutex;
  bool in_call = false;
  // Set by the watcher when it decides the job gives way; from then on the
  // job must not get past the end of its current engine wait.
  bool abandoned = false;
  std::shared_ptr<Signal> changed = Signal::create();

  void set(bool value) {
    {
      std::lock_guard lock(mutex);
      in_call = value;
    }
    changed->notify();
  }
};

[[noreturn]] void throw_gave_way() {
  throw boost::system::system_error(boost::asio::error::operation_aborted, "gave way to a foreground job");
}

}  // namespace detail

Foreground& Foreground::operator=(Foreground&& other) noexcept {
  if (this != &other) {
    if (state_) state_->lower_foreground();
    state_ = std::move(other.state_);
  }
  return *this;
}

Foreground::~Foreground() {
  if (state_) state_->lower_foreground();
}

Turn::Lock& Turn::Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    if (state_) state_->unlock_turn();
    state_ = std::move(other.state_);
  }
  return *this;
}

Turn::Lock::~Lock() {
  if (state_) state_->unlock_turn();
}

Background::Background() : in_call_(std::make_shared<detail::WatchedFlag>()) {}
Background::~Background() = default;

Background::InCall::InCall(Background& background) : background_(background) { background_.in_call_->set(true); }

bool Background::InCall::leave() {
  left_ = true;
  auto& flag = *background_.in_call_;
  {
    std::lock_guard lock(flag.mutex);
    if (flag.abandoned) return false;
    flag.in_call = false;
  }
  flag.changed->notify();
  return true;
}

Background::InCall::~InCall() {
  if (!left_) background_.in_call_->set(false);
}

Scheduler::Scheduler() : state_(std::make_shared<detail::SchedulerState>()) {}
Scheduler::~Scheduler() = default;

std::size_t Scheduler::foreground_count() const { return state_->read_foreground().first; }

Awaitable<Turn::Lock> Scheduler::lock_turn() {
  auto state = state_;
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(state->mutex);
    ticket = state->next_ticket++;
    state->queue.push_back(ticket);
  }
  // Gives the ticket back when the wait is abandoned, so later waiters are not
  // stuck behind it.
  struct Ticket {
    detail::SchedulerState& state;
    std::uint64_t ticket;
    bool granted = false;
    ~Ticket() {
      if (granted) return;
      {
        std::lock_guard lock(state.mutex);
        std::erase(state.queue, ticket);
      }
      state.lock_changed->notify();
    }
  } held{*state, ticket};
  for (;;) {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(state->mutex);
      if (!state->locked && state->queue.front() == ticket) {
        state->queue.pop_front();
        state->locked = true;
        held.granted = true;
        co_return Turn::Lock(state);
      }
      seen = state->lock_changed->generation();
    }
    co_await state->lock_changed->changed_since(seen);
  }
}

Awaitable<Turn> Scheduler::foreground_turn() {
  state_->raise_foreground();
  Foreground foreground(state_);
  auto lock = co_await lock_turn();
  co_return Turn(std::move(lock), std::move(foreground));
}

Awaitable<Turn> Scheduler::background_turn() {
  auto state = state_;
  for (;;) {
    for (;;) {
      auto [count, seen] = state->read_foreground();
      if (count == 0) break;
      co_await state->foreground_changed->changed_since(seen);
    }
    auto lock = co_await lock_turn();
    // A foreground job may have announced itself while this one waited for
    // the lock: it goes first.
    if (state->read_foreground().first == 0) co_return Turn(std::move(lock), std::nullopt);
  }
}

namespace {

// Finishes when a foreground turn is announced while the job waits on an
// engine; never finishes otherwise (it is cancelled when the job ends).
Awaitable<void> preempted(std::shared_ptr<detail::SchedulerState> state, std::shared_ptr<detail::WatchedFlag> flag) {
  using namespace qarn_support::race_operators;
  for (;;) {
    auto [count, foreground_seen] = state->read_foreground();
    std::uint64_t call_seen = 0;
    {
      std::lock_guard lock(flag->mutex);
      if (count > 0 && flag->in_call) {
        flag->abandoned = true;
        co_return;
      }
      call_seen = flag->changed->generation();
    }
    co_await (state->foreground_changed->changed_since(foreground_seen) || flag->changed->changed_since(call_seen));
  }
}

}  // namespace

Awaitable<bool> Scheduler::run_background_work(std::shared_ptr<StartJob> job) {
  using namespace qarn_support::race_operators;
  auto background = std::make_shared<Background>();
  auto work = (*job)(background);
  auto outcome = co_await (std::move(work) || preempted(state_, background->in_call()));
  co_return outcome.index() == 0;
}

std::shared_ptr<Scheduler> global() {
  static auto* scheduler = new std::shared_ptr<Scheduler>(std::make_shared<Scheduler>());
  return *scheduler;
}

}  // namespace qarn_core::pipeline::priority
