// The floating toast and capsule over a recording fake of the desktop's
// windows: where they go on a monitor, when a pass creates and closes them,
// the linger that keeps a window wanted again from flickering, and the
// capsule's panel.
#include <gtest/gtest.h>

#include <map>

#include "corvane/detect/windows.hpp"
#include "detect_test_support.hpp"

namespace detect_windows_test {

using corvane::testing::DetectShell;
using namespace corvane::detect::windows;
using namespace std::chrono_literals;

const Monitor kScreen{{0, 0, 1280, 800}, 1.0};

struct FakeWindows final : FloatingLayer {
  std::mutex mutex;
  std::map<std::string, WindowSpec, std::less<>> open;
  std::vector<std::string> created, destroyed;
  std::optional<Monitor> monitor = kScreen;
  std::pair<std::int32_t, std::int32_t> dragged_to{100, 200};

  bool exists(std::string_view label) override {
    std::lock_guard lock(mutex);
    return open.contains(label);
  }
  qarn_support::Result<void, std::string> create(const WindowSpec& spec) override {
    std::lock_guard lock(mutex);
    open[spec.label] = spec;
    created.push_back(spec.label);
    return {};
  }
  qarn_support::Result<void, std::string> destroy(std::string_view label) override {
    std::lock_guard lock(mutex);
    open.erase(open.find(label));
    destroyed.emplace_back(label);
    return {};
  }
  std::optional<Monitor> primary_monitor() override { return monitor; }
  std::optional<Monitor> monitor_of(std::string_view) override { return monitor; }
  qarn_support::Result<std::pair<std::int32_t, std::int32_t>, std::string> outer_position(std::string_view) override {
    return dragged_to;
  }
  qarn_support::Result<void, std::string> set_size(std::string_view label, std::int32_t w, std::int32_t h) override {
    std::lock_guard lock(mutex);
    open[std::string(label)].w = w;
    open[std::string(label)].h = h;
    return {};
  }
  qarn_support::Result<void, std::string> set_position(std::string_view label, std::int32_t x,
                                                       std::int32_t y) override {
    std::lock_guard lock(mutex);
    open[std::string(label)].x = x;
    open[std::string(label)].y = y;
    return {};
  }
  std::optional<WindowSpec> window(std::string_view label) {
    std::lock_guard lock(mutex);
    auto found = open.find(label);
    return found == open.end() ? std::nullopt : std::optional(found->second);
  }
  std::size_t destroyed_count() {
    std::lock_guard lock(mutex);
    return destroyed.size();
  }
};

WindowSpec spec(std::string label, std::string page, double x, double y, double w, double h) {
  return {std::move(label), std::move(page), x, y, w, h};
}

bool soon(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(DetectWindowGeometry, PlacesEachWindowOnItsMonitorsWorkArea) {
  EXPECT_EQ(toast_spec(kScreen), spec("detect-toast", "index.html?surface=toast", 884, 644, 380, 140));
  EXPECT_EQ(capsule_spec(kScreen, false), spec("capsule", "index.html?surface=capsule", 470, 16, 340, 64));
  EXPECT_EQ(capsule_spec(kScreen, true), spec("capsule", "index.html?surface=capsule&panel", 884, 16, 380, 620));

  // Scale 2 on a work area below a panel: physical pixels, created logical.
  const Monitor hidpi{{0, 60, 2560, 1540}, 2.0};
  EXPECT_EQ(bottom_right(hidpi, 380, 140), (Rect{2560 - 32 - 760, 60 + 1540 - 32 - 280, 760, 280}));
  EXPECT_EQ(toast_spec(hidpi), spec("detect-toast", "index.html?surface=toast", 884, 644, 380, 140));
  // A narrow work area: as wide as it less the margins, at least a pixel.
  EXPECT_EQ(fit(Monitor{{0, 0, 300, 800}, 1.0}, 380, 140), (std::pair<std::int32_t, std::int32_t>{268, 140}));
  EXPECT_EQ(fit(Monitor{{0, 0, 20, 20}, 1.0}, 380, 140), (std::pair<std::int32_t, std::int32_t>{1, 1}));
  EXPECT_EQ(toast_spec(kNoMonitor).x, 1920 - 16 - 380);
  EXPECT_EQ(held_inside(kScreen, {5000, -40}, 340, 64), (std::pair<std::int32_t, std::int32_t>{940, 0}));
}

TEST(DetectWindowLinger, ClosesOnlyAfterTheLingerCountedFromTheFirstUnwantedPass) {
  Linger linger;
  const auto t0 = Clock::now();
  EXPECT_EQ(way_out(Act::Close, linger, kToastLinger, t0),
            (WayOut{.kind = WayOut::Kind::Linger, .left = kToastLinger, .recheck = true}));
  EXPECT_EQ(way_out(Act::Close, linger, kToastLinger, t0 + 100ms),
            (WayOut{.kind = WayOut::Kind::Linger, .left = 140ms, .recheck = false}))
      << "a re-check is already on its way";
  EXPECT_EQ(way_out(Act::Nothing, linger, kToastLinger, t0 + 200ms), WayOut{});
  EXPECT_EQ(way_out(Act::Close, linger, kToastLinger, t0 + 230ms).kind, WayOut::Kind::Linger)
      << "wanted again in between: the linger starts afresh";
  EXPECT_EQ(way_out(Act::Close, linger, kToastLinger, t0 + 470ms).kind, WayOut::Kind::CloseNow);
  EXPECT_FALSE(linger.first_unwanted);
  EXPECT_FALSE(linger.deadline);
}

class DetectWindows : public ::testing::Test {
 protected:
  void SetUp() override { shell_.app.states().manage<FloatingLayer>(windows_); }
  DetectShell shell_;
  std::shared_ptr<FakeWindows> windows_ = std::make_shared<FakeWindows>();
};

TEST_F(DetectWindows, TheCapsuleFollowsTheRecordingAndLingersAfterIt) {
  shell_.start_detection();
  const std::string first = shell_.start_recording();
  ASSERT_TRUE(windows_->window("capsule"));
  EXPECT_EQ(*windows_->window("capsule"), spec("capsule", "index.html?surface=capsule", 470, 16, 340, 64));

  // Stopped and started again within 1.41 s: never destroyed.
  shell_.stop_recording();
  std::this_thread::sleep_for(300ms);
  shell_.start_recording();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(windows_->destroyed_count(), 0u);
  EXPECT_EQ(windows_->created.size(), 1u);

  const auto stopped = std::chrono::steady_clock::now();
  shell_.stop_recording();
  ASSERT_TRUE(soon([&] { return !windows_->window("capsule"); }));
  const auto after = std::chrono::steady_clock::now() - stopped;
  EXPECT_GE(after, 1400ms);
  EXPECT_LT(after, 2500ms);
}

// The main window shows the recording itself; the capsule is for when the
// person works elsewhere, and would lie over the main window's top bar.
TEST_F(DetectWindows, TheCapsuleStaysAwayWhileTheMainWindowHasTheKeyboard) {
  shell_.start_detection();
  main_window_active(shell_.app, true);
  shell_.start_recording();
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(windows_->window("capsule"));
  main_window_active(shell_.app, false);
  ASSERT_TRUE(soon([&] { return windows_->window("capsule").has_value(); }));
  // The keyboard back in the main window: gone with that pass, no linger.
  main_window_active(shell_.app, true);
  EXPECT_FALSE(windows_->window("capsule"));
  main_window_active(shell_.app, false);
  ASSERT_TRUE(soon([&] { return windows_->window("capsule").has_value(); }));
  // Turned off and on while the keyboard is elsewhere, it goes and comes.
  ASSERT_TRUE(shell_.call("set_detect_settings", R"({"patch":{"showCapsule":false}})")["ok"]);
  ASSERT_TRUE(soon([&] { return !windows_->window("capsule"); }));
  ASSERT_TRUE(shell_.call("set_detect_settings", R"({"patch":{"showCapsule":true}})")["ok"]);
  ASSERT_TRUE(soon([&] { return windows_->window("capsule").has_value(); }));
  shell_.stop_recording();
}

TEST_F(DetectWindows, TheToastShowsAnOfferAndGoesAfterItsAnswer) {
  shell_.start_detection();
  const qarn_detect::detector::Candidate zoom{.app_id = "zoom", .app_name = "Zoom", .source = "zoom"};
  const std::uint64_t t0 = 1'700'000'000'000;
  namespace service = corvane::detect::service;
  service::tick(shell_.app, t0, std::vector{zoom});
  service::tick(shell_.app, t0 + 2'500, std::vector{zoom});
  ASSERT_TRUE(windows_->window("detect-toast"));
  EXPECT_EQ(windows_->window("detect-toast")->x, 884);
  auto offer = shell_.call("detect_status")["value"]["offer"];
  ASSERT_TRUE(offer.is_object());
  const auto answer = nlohmann::json{{"offerId", offer["id"]}, {"choice", "not_this_one"}}.dump();
  ASSERT_TRUE(shell_.call("detect_respond", answer)["ok"]);
  ASSERT_TRUE(soon([&] { return !windows_->window("detect-toast"); }, 2s));
  EXPECT_EQ(windows_->destroyed_count(), 1u);
}

TEST_F(DetectWindows, ThePanelOpensAtTheTopRightAndCollapsesBackToWhereTheCapsuleWas) {
  auto detection = shell_.start_detection();
  // Not on screen: only the flag, and the capsule is created as the panel.
  EXPECT_EQ(shell_.call("capsule_panel", R"({"open":true})"), nlohmann::json({{"ok", true}, {"value", nullptr}}));
  shell_.start_recording();
  EXPECT_EQ(*windows_->window("capsule"), spec("capsule", "index.html?surface=capsule&panel", 884, 16, 380, 620));
  EXPECT_TRUE(shell_.call("capsule_panel", R"({"open":false})")["ok"]);
  auto collapsed = *windows_->window("capsule");
  EXPECT_EQ((std::vector<double>{collapsed.x, collapsed.y, collapsed.w, collapsed.h}),
            (std::vector<double>{470, 16, 340, 64}))
      << "nothing remembered: the top centre";

  windows_->dragged_to = {100, 200};
  EXPECT_TRUE(shell_.call("capsule_panel", R"({"open":true})")["ok"]);
  auto opened = *windows_->window("capsule");
  EXPECT_EQ((std::vector<double>{opened.x, opened.y, opened.w, opened.h}), (std::vector<double>{884, 16, 380, 620}));
  // Another monitor layout meanwhile: pulled back inside the work area.
  windows_->monitor = Monitor{{0, 0, 400, 240}, 1.0};
  EXPECT_TRUE(shell_.call("capsule_panel", R"({"open":false})")["ok"]);
  auto back = *windows_->window("capsule");
  EXPECT_EQ((std::vector<double>{back.x, back.y, back.w, back.h}), (std::vector<double>{60, 176, 340, 64}));
  EXPECT_FALSE(detection->with_inner([](auto& inner) { return inner.panel_open; }));
}

}  // namespace detect_windows_test
