#include "corvane/shell/upgrade_notice.hpp"

#include <fmt/core.h>

#include <memory>
#include <optional>
#include <system_error>

#include "corvane/shell/events.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::upgrade_notice {

namespace {

constexpr std::string_view kTarget = "corvane";
constexpr std::string_view kOpenThread = "qarn-library-open";

}  // namespace

qarn_core::UpgradeProgress for_page(App& app, Clock clock, std::shared_ptr<std::atomic<bool>> reporting) {
  struct Told {
    std::optional<std::chrono::steady_clock::time_point> began;
    std::optional<std::chrono::steady_clock::time_point> last;
  };
  auto told = std::make_shared<Told>();
  return [&app, clock = std::move(clock), told, reporting](std::int64_t done, std::int64_t all) {
    const auto now = clock();
    if (!told->began) told->began = now;
    if (now - *told->began < kQuietFor) return;
    if (done < all && told->last && now - *told->last < kEvery) return;
    told->last = now;
    events::emit(app, kLibraryUpgrading, fmt::format(R"({{"done":{},"all":{}}})", done, all));
    if (reporting) reporting->store(true);
    // Where the upgrade runs on the main thread itself, its reports are the
    // windows' only turns.
    app.let_windows_run();
  };
}

std::thread start_opening(std::function<void()> open) {
  try {
    return qarn_log::spawn_named(std::string(kOpenThread), std::move(open));
  } catch (const std::system_error& error) {
    qarn_log::warn(kTarget, "the library opens on the main thread: {}", error.what());
    return {};
  }
}

}  // namespace corvane::upgrade_notice
