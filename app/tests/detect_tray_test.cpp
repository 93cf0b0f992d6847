// Call detection's entries and tooltip on the menu-bar item, over a recording
// fake of the desktop's item: what it reads in each situation, that an equal
// view changes nothing, and what the two entries do when clicked.
#include <gtest/gtest.h>

#include <map>

#include "corvane/desktop/tray.hpp"
#include "corvane/detect/tray.hpp"
#include "detect_test_support.hpp"

namespace detect_tray_test {

using corvane::testing::DetectShell;
namespace dtray = corvane::detect::tray;
namespace shell_tray = corvane::tray;

struct RecordedIcon final : shell_tray::TrayIcon {
  std::mutex mutex;
  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, bool, std::less<>> enabled, checked;
  std::vector<std::string> tooltips;

  qarn_support::Result<void, std::string> set_item_text(std::string_view id, std::string_view text) override {
    std::lock_guard lock(mutex);
    texts[std::string(id)] = text;
    return {};
  }
  qarn_support::Result<void, std::string> set_title(std::optional<std::string_view>) override { return {}; }
  qarn_support::Result<void, std::string> set_tooltip(std::string_view text) override {
    std::lock_guard lock(mutex);
    tooltips.emplace_back(text);
    return {};
  }
  qarn_support::Result<void, std::string> set_item_enabled(std::string_view id, bool on) override {
    std::lock_guard lock(mutex);
    enabled[std::string(id)] = on;
    return {};
  }
  qarn_support::Result<void, std::string> set_item_checked(std::string_view id, bool on) override {
    std::lock_guard lock(mutex);
    checked[std::string(id)] = on;
    return {};
  }
  std::string tooltip() {
    std::lock_guard lock(mutex);
    return tooltips.empty() ? "" : tooltips.back();
  }
};

struct RecordedTray final : shell_tray::TrayLayer {
  std::shared_ptr<RecordedIcon> icon = std::make_shared<RecordedIcon>();
  std::vector<shell_tray::MenuEntry> menu;
  qarn_support::Result<std::shared_ptr<shell_tray::TrayIcon>, std::string> build(shell_tray::IconSpec spec) override {
    menu = spec.menu;
    return icon;
  }
};

class DetectTray : public ::testing::Test {
 protected:
  void SetUp() override { shell_.app.states().manage<shell_tray::TrayLayer>(tray_); }
  void start(bool call_detection) {
    corvane::detect::service::Inner inner;
    inner.settings.call_detection = call_detection;
    inner.watching = true;
    shell_.start_detection(std::move(inner));
    ASSERT_TRUE(shell_tray::create(shell_.app, corvane::detect::tray::menu_section(shell_.app)));
  }
  // Clicks an entry and waits for the pool to have carried the click out.
  void click(std::string_view id, std::string_view then_tooltip) {
    shell_tray::on_menu_event(shell_.app, id);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (tray_->icon->tooltip() != then_tooltip && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(tray_->icon->tooltip(), then_tooltip) << id;
  }

  DetectShell shell_;
  std::shared_ptr<RecordedTray> tray_ = std::make_shared<RecordedTray>();
};

TEST_F(DetectTray, TheEntriesSitBetweenSeparatorsBeforeQuit) {
  start(false);
  std::vector<std::string> ids;
  for (const auto& entry : tray_->menu) ids.push_back(entry.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"open", "record", "", "detect-pause", "detect-always-on", "", "quit"}));
  EXPECT_FALSE(tray_->menu[3].enabled);
  EXPECT_TRUE(tray_->menu[4].check);
  EXPECT_FALSE(tray_->menu[4].checked);
}

TEST_F(DetectTray, ReadsTheProductAloneWhenIdleWithDetectionOffAndRecordingWhileRecording) {
  start(false);
  auto& icon = *tray_->icon;
  EXPECT_EQ(icon.tooltip(), "Orvek");
  EXPECT_FALSE(icon.enabled["detect-pause"]);
  EXPECT_FALSE(icon.checked["detect-always-on"]);
  EXPECT_TRUE(icon.enabled["detect-always-on"]);

  shell_.start_recording();
  EXPECT_EQ(icon.tooltip(), "Orvek: recording");
  const auto tooltips = icon.tooltips.size();
  dtray::refresh(shell_.app);
  corvane::detect::service::emit_status(shell_.app);
  EXPECT_EQ(icon.tooltips.size(), tooltips) << "an equal view reaches the item once";
  shell_.stop_recording();
  EXPECT_EQ(icon.tooltip(), "Orvek");
}

TEST_F(DetectTray, PausingAnHourTurnsTheEntryIntoResume) {
  start(true);
  EXPECT_EQ(tray_->icon->tooltip(), "Orvek: watching for calls");
  click("detect-pause", "Orvek: call detection paused");
  EXPECT_EQ(tray_->icon->texts["detect-pause"], "Resume detection");
  click("detect-pause", "Orvek: watching for calls");
  EXPECT_EQ(tray_->icon->texts["detect-pause"], "Pause detection for 1 hour");
}

TEST_F(DetectTray, AnAlwaysOnSwitchThatFailsIsReportedAndTheMarkRestored) {
  start(true);
  // A folder where the settings file goes: the change cannot be saved.
  std::filesystem::create_directories(shell_.settings_file() / "blocked");
  tray_->icon->checked["detect-always-on"] = true;  // the menu flipped it itself
  shell_tray::on_menu_event(shell_.app, "detect-always-on");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (shell_.sent("app://error").empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(shell_.sent("app://error").size(), 1u);
  EXPECT_NE(shell_.sent("app://error")[0].find("could not be saved"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard lock(tray_->icon->mutex);
  EXPECT_FALSE(tray_->icon->checked["detect-always-on"]);
}

TEST(DetectTrayView, NamesWhatDetectionIsDoing) {
  using corvane::detect::status::AlwaysOnState;
  dtray::TrayInput input;
  input.call_detection = true;
  input.status.watching = true;
  input.status.always_on.state = AlwaysOnState::Listening;
  EXPECT_EQ(dtray::view_of(input).text, "Orvek: watching for calls, always-on listening");
  input.status.watching = false;
  input.status.paused_until = 5;
  input.status.always_on.state = AlwaysOnState::Capturing;
  EXPECT_EQ(dtray::view_of(input).text, "Orvek: call detection paused, always-on keeping a conversation");
  input.recording = true;
  EXPECT_EQ(dtray::view_of(input).text, "Orvek: recording");
  input.recording = false;
  input.status.supported = false;
  const auto view = dtray::view_of(input);
  EXPECT_EQ(view.text, "Orvek: call detection is not on this platform yet");
  EXPECT_FALSE(view.pause_enabled);
  EXPECT_FALSE(view.always_on_enabled);
}

}  // namespace detect_tray_test
