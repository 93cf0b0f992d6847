// Tells the page how far the start's upgrade of the library is. The start
// holds the main thread, so each report also lets the windows run what they
// have waiting: the page loads and shows the line. An upgrade over within a
// second, like every ordinary start's, says nothing at all.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "corvane/shell/app.hpp"
#include "qarn_core/db/db.hpp"

namespace corvane::upgrade_notice {

// {"done": rows, "all": rows}; done equals all once the upgrade is over.
inline constexpr std::string_view kLibraryUpgrading = "library://upgrading";
inline constexpr std::chrono::milliseconds kQuietFor{1000};
// Between two reports while the upgrade runs; the last one always goes.
inline constexpr std::chrono::milliseconds kEvery{100};

using Clock = std::function<std::chrono::steady_clock::time_point()>;

qarn_core::UpgradeProgress for_page(App& app, Clock clock = std::chrono::steady_clock::now);

}  // namespace corvane::upgrade_notice
