// The detection worker: the one thread ("qarn-detect") that keeps call detection moving.
#include "corvane/detect/worker.hpp"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "corvane/bridge/helpers.hpp"
#include "corvane/detect/calendar.hpp"
#include "corvane/detect/service.hpp"
#include "corvane/detect/top_windows.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/repo/calendar.hpp"
#include "qarn_detect/process_candidates.hpp"
#include "qarn_detect/watch.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::detect::worker {
namespace {

using qarn_detect::MicProcessWatcher;
using qarn_detect::detector::Candidate;
using qarn_detect::procs::MicUsers;

constexpr std::string_view kTarget = "corvane::detect::worker";

std::uint64_t now_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::unique_ptr<MicProcessWatcher> start_watcher(App& app, const std::shared_ptr<Channel>& channel) {
  auto shared = app.states().get<state::AppState>();
  if (!shared || !shared->sound_server) {
    qarn_log::warn(kTarget, "call detection: cannot watch the microphone: no sound server");
    return nullptr;
  }
  auto watcher = MicProcessWatcher::start(shared->sound_server, kWatchInterval,
                                          [channel](MicUsers users) { channel->send(std::move(users)); });
  if (!watcher) {
    qarn_log::warn(kTarget, "call detection: cannot watch the microphone: {}", watcher.error().text());
    return nullptr;
  }
  qarn_log::info(kTarget, "call detection: watching the microphone");
  return std::move(*watcher);
}

// The upcoming meetings around `now`; empty when they cannot be read.
std::vector<qarn_core::repo::UpcomingMeeting> calendar_around(App& app, std::int64_t now) {
  auto shared = app.states().get<state::AppState>();
  if (!shared) return {};
  const std::int64_t from = now - calendar::kLookBackMs;
  const std::int64_t to = now > std::numeric_limits<std::int64_t>::max() - calendar::kLookAheadMs
                              ? std::numeric_limits<std::int64_t>::max()
                              : now + calendar::kLookAheadMs;
  auto meetings = qarn_core::repo::CalendarRepo(*shared->db).list_between(from, to);
  if (!meetings) {
    corvane::commands::log_core_error("call detection calendar", meetings.error());
    return {};
  }
  return std::move(*meetings);
}

std::vector<qarn_detect::apps::WindowInfo> open_windows(App& app) {
  auto windows = app.states().get<TopWindows>();
  return windows ? windows->list() : std::vector<qarn_detect::apps::WindowInfo>{};
}

class Worker {
 public:
  Worker(App& app, std::shared_ptr<Channel> channel)
      : app_(app), channel_(std::move(channel)), policy_(now_ms()), own_pid_(::getpid()) {}

  void run() {
    watcher_ = start_watcher(app_, channel_);
    login_seen_ = service::login_key(app_);
    for (;;) {
      publish();
      wait();
      pass();
    }
  }

 private:
  bool alive() const { return watcher_ && watcher_->is_alive(); }

  // Tells the service whether the watch runs, when that changed.
  void publish() {
    const bool now_alive = alive();
    const bool gave_up = policy_.state() == RestartPolicy::State::GaveUp;
    if (published_alive_ == now_alive && published_gave_up_ == gave_up) return;
    if (auto service = app_.states().get<service::DetectService>())
      service->with_inner([&](service::Inner& inner) {
        inner.watching = now_alive;
        inner.watch_gave_up = gave_up;
      });
    published_alive_ = now_alive;
    published_gave_up_ = gave_up;
  }

  void take(Msg msg) {
    if (auto* users = std::get_if<MicUsers>(&msg)) users_ = std::move(*users);
  }

  // Up to a second, or until a message; then whatever else waits, the newest
  // snapshot winning.
  void wait() {
    if (auto msg = channel_->receive_until(std::chrono::steady_clock::now() + kPassInterval)) take(std::move(*msg));
    while (auto msg = channel_->try_receive()) take(std::move(*msg));
  }

  void pass() {
    const std::uint64_t now = now_ms();
    switch (policy_.step(now, alive())) {
      case RestartPolicy::Action::Restart:
        qarn_log::warn(kTarget, "call detection: the microphone watcher stopped; starting it again");
        watcher_.reset();
        watcher_ = start_watcher(app_, channel_);
        break;
      case RestartPolicy::Action::GiveUp:
        qarn_log::error(kTarget, "call detection: the microphone watcher keeps stopping; gave up");
        break;
      case RestartPolicy::Action::None: break;
    }
    std::vector<Candidate> candidates;
    if (policy_.state() == RestartPolicy::State::GaveUp) {
      users_.reset();
    } else {
      candidates = candidates_at(now);
    }
    service::tick(app_, now, candidates);
    watch_login();
  }

  std::vector<Candidate> candidates_at(std::uint64_t now) {
    if (!users_) return {};
    if (!users_->any_in_use(own_pid_)) {
      paths_.clear();
      return {};
    }
    const bool browser_helper = std::ranges::any_of(users_->processes(), [&](const auto& p) {
      return (p.pid < 0 || p.pid != own_pid_) && p.is_webkit();
    });
    if (!browser_helper) {
      paths_.clear();
    } else if (paths_.stale(*users_, now)) {
      paths_ = PathCache{qarn_detect::running_image_paths(), *users_, now};
    }
    const auto windows = open_windows(app_);
    auto candidates = qarn_detect::process_candidates(*users_, own_pid_, paths_.paths, windows);
    if (candidates.empty()) return candidates;
    const auto at = static_cast<std::int64_t>(std::min<std::uint64_t>(now, std::numeric_limits<std::int64_t>::max()));
    return calendar::apply(calendar_around(app_, at), std::move(candidates), at);
  }

  // Re-applies the open-at-login rule when one of its inputs changed.
  void watch_login() {
    const service::LoginKey key = service::login_key(app_);
    if (key == login_seen_) return;
    service::align_open_at_login(app_);
    login_seen_ = key;
  }

  App& app_;
  std::shared_ptr<Channel> channel_;
  std::unique_ptr<MicProcessWatcher> watcher_;
  RestartPolicy policy_;
  std::int32_t own_pid_;
  std::optional<MicUsers> users_;
  PathCache paths_;
  std::optional<bool> published_alive_;
  bool published_gave_up_ = false;
  service::LoginKey login_seen_;
};

}  // namespace

void Channel::send(Msg msg) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(msg));
  }
  ready_.notify_one();
}

std::optional<Msg> Channel::receive_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return std::nullopt;
  Msg msg = std::move(queue_.front());
  queue_.pop_front();
  return msg;
}

std::optional<Msg> Channel::try_receive() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  Msg msg = std::move(queue_.front());
  queue_.pop_front();
  return msg;
}

RestartPolicy::Action RestartPolicy::step(std::uint64_t now, bool alive) {
  switch (state_) {
    case State::GaveUp: return Action::None;
    case State::Waiting:
      if (alive) {
        state_ = State::Watching;
        mark_ = now;
        return Action::None;
      }
      if (now < mark_) return Action::None;
      ++restarts_;
      mark_ = now;
      state_ = State::Watching;
      return Action::Restart;
    case State::Watching:
      if (alive) {
        if (now > mark_ && now - mark_ > kResetMs - 1) restarts_ = 0;
        return Action::None;
      }
      if (restarts_ < kBudget) {
        const std::uint64_t delay = kDelaysMs[restarts_];
        mark_ = now > std::numeric_limits<std::uint64_t>::max() - delay ? std::numeric_limits<std::uint64_t>::max()
                                                                        : now + delay;
        state_ = State::Waiting;
        return Action::None;
      }
      state_ = State::GaveUp;
      return Action::GiveUp;
  }
  return Action::None;
}

bool PathCache::stale(const MicUsers& current, std::uint64_t now) const {
  return !users || *users != current || now < read_at || now - read_at >= kPathCacheMs;
}

std::shared_ptr<Channel> spawn(App& app) {
  auto channel = std::make_shared<Channel>();
  try {
    qarn_log::spawn_named(std::string(kThread), [&app, channel] { Worker(app, channel).run(); }).detach();
  } catch (const std::system_error& error) {
    qarn_log::error(kTarget, "call detection: cannot start the worker: {}", error.what());
    return nullptr;
  }
  return channel;
}

}  // namespace corvane::detect::worker
