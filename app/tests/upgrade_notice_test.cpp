// What the page hears of the start's upgrade of the library: nothing in its
// first second, then how far it is, not more often than the page can use,
// and always its end.
#include "corvane/shell/upgrade_notice.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app_test_support.hpp"

namespace corvane::upgrade_notice_test {
namespace {

using namespace std::chrono_literals;
using testing::RecordingApp;

TEST(UpgradeNotice, SaysHowFarOnlyOnceTheUpgradeTakesASecond) {
  RecordingApp app;
  auto now = std::chrono::steady_clock::time_point{};
  auto progress = upgrade_notice::for_page(app, [&] { return now; });
  // When each report comes and what it says.
  const struct {
    std::chrono::milliseconds at;
    std::int64_t done;
  } reports[] = {{0ms, 0}, {600ms, 2000}, {1100ms, 4000}, {1150ms, 6000}, {1250ms, 8000}, {1260ms, 10000}};
  for (const auto& report : reports) {
    now = std::chrono::steady_clock::time_point{} + report.at;
    progress(report.done, 10000);
  }
  const std::vector<std::pair<std::string, std::string>> heard = {
      {"library://upgrading", R"({"done":4000,"all":10000})"},
      {"library://upgrading", R"({"done":8000,"all":10000})"},
      {"library://upgrading", R"({"done":10000,"all":10000})"},
  };
  EXPECT_EQ(app.events(), heard);
}

TEST(UpgradeNotice, AnUpgradeOverWithinASecondSaysNothing) {
  RecordingApp app;
  auto now = std::chrono::steady_clock::time_point{};
  auto progress = upgrade_notice::for_page(app, [&] { return now; });
  progress(0, 300);
  now += 900ms;
  progress(300, 300);
  EXPECT_TRUE(app.events().empty());
}

// The library opens beside the main thread, which gives the windows their
// turns while the upgrade works between two reports, and none before the
// upgrade reports.
TEST(UpgradeNotice, TheWindowsRunWhileTheUpgradeWorksBetweenReports) {
  RecordingApp app;
  std::atomic<std::int64_t> now_ms{0};
  auto clock = [&] { return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(now_ms.load()); };
  const auto caller = std::this_thread::get_id();
  const auto opened = upgrade_notice::open_beside_windows(
      app,
      [&](qarn_core::UpgradeProgress progress) {
        const bool elsewhere = std::this_thread::get_id() != caller;
        progress(0, 100);
        std::this_thread::sleep_for(50ms);
        const int before_reports = app.windows_ran();
        now_ms = 1500;
        progress(50, 100);
        const int at_report = app.windows_ran();
        // One batch of the upgrade: the windows get turns meanwhile.
        for (int waited = 0; waited < 500 && app.windows_ran() < at_report + 5; ++waited)
          std::this_thread::sleep_for(10ms);
        const int during_batch = app.windows_ran() - at_report;
        progress(100, 100);
        return std::tuple{elsewhere, before_reports, during_batch};
      },
      clock);
  const auto [elsewhere, before_reports, during_batch] = opened;
  EXPECT_TRUE(elsewhere) << "the library opens off the main thread";
  EXPECT_EQ(before_reports, 0) << "an upgrade not yet reported keeps the windows waiting";
  EXPECT_GE(during_batch, 5);
  EXPECT_EQ(app.events().size(), 2u);
}

}  // namespace
}  // namespace corvane::upgrade_notice_test
