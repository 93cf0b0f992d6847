#include "corvane/shell/upgrade_notice.hpp"

#include <fmt/core.h>

#include <memory>
#include <optional>

#include "corvane/shell/events.hpp"

namespace corvane::upgrade_notice {

qarn_core::UpgradeProgress for_page(App& app, Clock clock) {
  struct Told {
    std::optional<std::chrono::steady_clock::time_point> began;
    std::optional<std::chrono::steady_clock::time_point> last;
  };
  auto told = std::make_shared<Told>();
  return [&app, clock = std::move(clock), told](std::int64_t done, std::int64_t all) {
    const auto now = clock();
    if (!told->began) told->began = now;
    if (now - *told->began < kQuietFor) return;
    if (done < all && told->last && now - *told->last < kEvery) return;
    told->last = now;
    events::emit(app, kLibraryUpgrading, fmt::format(R"({{"done":{},"all":{}}})", done, all));
    app.let_windows_run();
  };
}

}  // namespace corvane::upgrade_notice
