// Tells the page how far the start's upgrade of the library is. The library
// opens on a thread of its own while the start waits on the main thread,
// which lets the windows run once the upgrade reports: the page loads, shows
// the line and keeps drawing. An upgrade over within a second, like every
// ordinary start's, says nothing at all, and the windows wait for the start
// as they always do.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string_view>
#include <thread>
#include <type_traits>

#include "corvane/shell/app.hpp"
#include "qarn_core/db/db.hpp"

namespace corvane::upgrade_notice {

// {"done": rows, "all": rows}; done equals all once the upgrade is over.
inline constexpr std::string_view kLibraryUpgrading = "library://upgrading";
inline constexpr std::chrono::milliseconds kQuietFor{1000};
// Between two reports while the upgrade runs; the last one always goes.
inline constexpr std::chrono::milliseconds kEvery{100};

// How long the waiting main thread sleeps between two turns of the windows.
inline constexpr std::chrono::milliseconds kTurnEvery{4};

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// `reporting` turns true with the first report the page hears.
qarn_core::UpgradeProgress for_page(App& app, Clock clock = std::chrono::steady_clock::now,
                                    std::shared_ptr<std::atomic<bool>> reporting = nullptr);

// Starts `open` on a thread of its own; not joinable when none could start.
std::thread start_opening(std::function<void()> open);

// Runs `open(progress)` (the library's open, which may upgrade it) off the
// calling thread, the main one, and gives its result; meanwhile the main
// thread lets the windows run as soon as the upgrade reports. Where no
// thread can start, `open` runs here as before.
template <class Open>
auto open_beside_windows(App& app, Open open, Clock clock = std::chrono::steady_clock::now)
    -> std::invoke_result_t<Open&, qarn_core::UpgradeProgress> {
  using Opened = std::invoke_result_t<Open&, qarn_core::UpgradeProgress>;
  auto reporting = std::make_shared<std::atomic<bool>>(false);
  auto progress = for_page(app, std::move(clock), reporting);
  auto task = std::make_shared<std::packaged_task<Opened()>>([&open, progress] { return open(progress); });
  auto opened = task->get_future();
  std::thread opener = start_opening([task] { (*task)(); });
  if (!opener.joinable()) return open(progress);
  while (opened.wait_for(kTurnEvery) != std::future_status::ready)
    if (reporting->load()) app.let_windows_run();
  opener.join();
  return opened.get();
}

}  // namespace corvane::upgrade_notice
