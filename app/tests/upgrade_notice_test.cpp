// What the page hears of the start's upgrade of the library: nothing in its
// first second, then how far it is, not more often than the page can use,
// and always its end.
#include "corvane/shell/upgrade_notice.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvane::upgrade_notice_test
