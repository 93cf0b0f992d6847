// The menu-bar item and the application menus over recording fakes of the
// desktop's layers: the item's menu and record entry, what its entries do,
// the "Recording" title driven by "recording://status", and the set-up and
// exit steps of the application menus.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <thread>

#include "app_test_support.hpp"
#include "corvane/desktop/tray.hpp"
#include "corvane/desktop/tray_macos.hpp"
#include "corvane/detect/tray.hpp"
#include "corvane/main.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/shell/ticker.hpp"
#include "recorder_test_support.hpp"

namespace corvane {
namespace tray_test {

using namespace std::chrono_literals;
using testing::MemoryLog;
using testing::RecordingApp;

bool soon(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct FakeIcon final : tray::TrayIcon {
  std::mutex mutex;
  std::map<std::string, std::string> texts;
  std::vector<std::optional<std::string>> titles;
  bool texts_fail = false;

  qarn_support::Result<void, std::string> set_item_text(std::string_view id, std::string_view text) override {
    std::lock_guard lock(mutex);
    if (texts_fail) return std::unexpected(std::string("the menu is gone"));
    texts[std::string(id)] = std::string(text);
    return {};
  }
  qarn_support::Result<void, std::string> set_title(std::optional<std::string_view> title) override {
    std::lock_guard lock(mutex);
    titles.emplace_back(title ? std::optional<std::string>(*title) : std::nullopt);
    return {};
  }
};

struct FakeTray final : tray::TrayLayer {
  std::optional<tray::IconSpec> built;
  std::shared_ptr<FakeIcon> icon = std::make_shared<FakeIcon>();
  std::optional<std::string> refusal;

  qarn_support::Result<std::shared_ptr<tray::TrayIcon>, std::string> build(tray::IconSpec spec) override {
    if (refusal) return std::unexpected(*refusal);
    built = std::move(spec);
    return icon;
  }
};

struct FakeMenus final : tray_macos::MenuLayer {
  std::function<void()> quit, exited;
  std::vector<tray_macos::Policy> policies;
  std::optional<bool> visible;
  std::optional<std::string> menus_refusal;

  qarn_support::Result<void, std::string> set_menus(std::function<void()> on_quit) override {
    if (menus_refusal) return std::unexpected(*menus_refusal);
    quit = std::move(on_quit);
    return {};
  }
  qarn_support::Result<void, std::string> on_exit(std::function<void()> on_exited) override {
    exited = std::move(on_exited);
    return {};
  }
  qarn_support::Result<void, std::string> set_policy(tray_macos::Policy policy) override {
    policies.push_back(policy);
    return {};
  }
  std::optional<bool> main_window_visible() override { return visible; }
};

// The program as far as the menus reach: the recorder over a scripted
// backend, the desktop's layers as fakes.
struct MenuShell : testing::RecorderShell {
  std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
  std::shared_ptr<FakeMenus> menus = std::make_shared<FakeMenus>();
  MenuShell() {
    app.states().manage<tray::TrayLayer>(tray);
    app.states().manage<tray_macos::MenuLayer>(menus);
  }
  void start_recording() {
    auto started = rig.rec->start_tracked(recorder::Source::unknown);
    ASSERT_EQ(started.kind, recorder::StartOutcome::Kind::Started) << started.text;
  }
  std::vector<std::optional<std::string>> titles() {
    std::lock_guard lock(tray->icon->mutex);
    return tray->icon->titles;
  }
};

TEST(MenuBarItem, IsBuiltWithItsMenuAndIconAndKeepsTheRecordEntryInStep) {
  auto& log = MemoryLog::install();
  MenuShell shell;
  tray::set_recording(shell.app, true);  // before the item exists: nothing
  EXPECT_TRUE(shell.tray->icon->texts.empty());

  ASSERT_TRUE(tray::create(shell.app));
  ASSERT_TRUE(shell.tray->built);
  const tray::IconSpec& spec = *shell.tray->built;
  EXPECT_EQ(spec.id, "main");
  EXPECT_EQ(spec.tooltip, "Orvek");
  std::vector<std::pair<std::string, std::string>> menu;
  for (const auto& entry : spec.menu) {
    // Call detection's entries and their separators are its own tests'.
    if (entry.id.empty() || entry.id.starts_with("detect-")) continue;
    menu.emplace_back(entry.id, entry.label);
    EXPECT_TRUE(entry.enabled) << entry.id;
  }
  EXPECT_EQ(menu, (std::vector<std::pair<std::string, std::string>>{
                      {"open", "Open Orvek"}, {"record", "Start recording"}, {"quit", "Quit"}}));
  ASSERT_EQ(spec.rgba.size(), 5184u);
  std::set<std::uint8_t> alphas;
  for (std::size_t i = 3; i < spec.rgba.size(); i += 4) alphas.insert(spec.rgba[i]);
  EXPECT_TRUE(alphas.contains(0) && alphas.contains(255)) << "a mark on a clear ground";

  tray::set_recording(shell.app, true);
  EXPECT_EQ(shell.tray->icon->texts["record"], "Stop recording");
  tray::set_recording(shell.app, false);
  EXPECT_EQ(shell.tray->icon->texts["record"], "Start recording");
  shell.tray->icon->texts_fail = true;
  tray::set_recording(shell.app, true);
  EXPECT_EQ(log.matching("tray text: the menu is gone").size(), 1u);
}

TEST(MenuBarItem, ADesktopWithoutOrRefusingTheItemEndsTheStart) {
  RecordingApp bare;
  EXPECT_FALSE(tray::create(bare));
  MenuShell shell;
  shell.tray->refusal = "no panel";
  auto created = tray::create(shell.app);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "no panel");
  EXPECT_FALSE(shell.app.states().get<tray::TrayIcon>());
}

TEST(MenuBarItem, ItsEntriesRecordOpenTheWindowAndQuitSavingTheRecording) {
  auto& log = MemoryLog::install();
  MenuShell shell;
  ASSERT_TRUE(tray::create(shell.app, detect::tray::menu_section(shell.app)));
  const auto pick = shell.tray->built->on_menu;

  pick("record");
  ASSERT_TRUE(soon([&] { return shell.rig.rec->state() == recorder::RecState::Recording; }));
  pick("open");
  EXPECT_EQ(shell.app.shown(), 1);
  // Call detection is not there yet: the click's work, on the blocking pool,
  // ends by showing its failure, which the test waits for so that the work
  // does not outlive the program it was given.
  pick("detect-pause");
  ASSERT_TRUE(soon([&] {
    return std::ranges::any_of(shell.app.events(), [](const auto& event) { return event.first == events::kAppError; });
  }));
  pick("quit");
  ASSERT_TRUE(soon([&] { return shell.app.exit_code() == 0; }));
  EXPECT_EQ(log.matching("exit: stopping and saving the recording first").size(), 1u);
  EXPECT_EQ(shell.rig.backend->processed_ids().size(), 1u) << "the recording was saved before the exit";
}

TEST(RecordingTitle, ChangesOnlyWhenTheRecorderLeavesOrReturnsToIdle) {
  MenuShell shell;
  ASSERT_TRUE(tray::create(shell.app));
  ASSERT_TRUE(tray_macos::setup(shell.app));
  const std::vector<std::string> payloads = {
      R"({"seq":1,"state":"recording","paused":false})",
      R"({"seq":2,"state":"recording","paused":false})",
      R"({"seq":3,"state":"recording","paused":true})",
      "not json",
      R"({"seq":4})",
      R"({"seq":5,"state":7})",
      R"({"seq":6,"state":"stopping"})",
      R"({"seq":8,"state":"idle"})",
      R"({"seq":7,"state":"recording"})",  // a tick overtaken by the stop
      R"({"seq":9,"state":"idle"})",
  };
  for (const auto& payload : payloads) events::deliver(shell.app, recorder::kStatusEvent, payload);
  EXPECT_EQ(shell.titles(), (std::vector<std::optional<std::string>>{"Recording", std::nullopt}));

  // The status the recorder and the ticker send reaches it the same way.
  recorder::RecordingStatus status;
  status.seq = 10;
  status.state = recorder::RecState::Recording;
  send_status(shell.app, status);
  EXPECT_EQ(shell.titles().back(), "Recording");
}

TEST(RecordingTitle, WithoutTheMenuBarItemItSaysSoAndChangesNothing) {
  auto& log = MemoryLog::install();
  MenuShell shell;
  ASSERT_TRUE(tray_macos::setup(shell.app));
  EXPECT_EQ(log.matching("menu bar title: no tray icon with id main").size(), 1u);
  events::deliver(shell.app, recorder::kStatusEvent, R"({"seq":1,"state":"recording"})");
  EXPECT_TRUE(shell.titles().empty());
}

TEST(AppMenus, SetUpHidesTheDockIconOnlyWhenTheWindowStartsHidden) {
  struct Case {
    std::optional<bool> visible;
    std::vector<tray_macos::Policy> policies;
  };
  const Case cases[] = {{true, {}},
                        {false, {tray_macos::Policy::Accessory}},
                        {std::nullopt, {tray_macos::Policy::Accessory}}};
  for (const auto& c : cases) {
    MenuShell shell;
    shell.menus->visible = c.visible;
    ASSERT_TRUE(tray_macos::setup(shell.app));
    EXPECT_EQ(shell.menus->policies, c.policies);
    show_main_window(shell.app);
    EXPECT_EQ(shell.menus->policies.back(), tray_macos::Policy::Regular);
    EXPECT_EQ(shell.app.shown(), 1);
  }

  RecordingApp bare;
  EXPECT_FALSE(tray_macos::setup(bare));
  MenuShell refused;
  refused.menus->menus_refusal = "no application is running";
  auto set_up = tray_macos::setup(refused.app);
  ASSERT_FALSE(set_up);
  EXPECT_EQ(set_up.error(), "no application is running");
}

TEST(AppMenus, TheQuitItemAndTheEndOfTheEventLoopStopAndSaveTheRecording) {
  auto& log = MemoryLog::install();
  MenuShell shell;
  ASSERT_TRUE(tray_macos::setup(shell.app));
  shell.start_recording();
  shell.menus->quit();
  ASSERT_TRUE(soon([&] { return shell.app.exit_code() == 0; }));
  EXPECT_EQ(shell.rig.backend->processed_ids().size(), 1u);

  // The loop ends after the quit: the shut-down runs again and finds nothing.
  shell.menus->exited();
  // An exit nobody asked for through the quit saves the recording itself.
  shell.start_recording();
  shell.menus->exited();
  EXPECT_EQ(shell.rig.rec->state(), recorder::RecState::Idle);
  EXPECT_EQ(shell.rig.backend->processed_ids().size(), 2u);
  EXPECT_EQ(log.matching("exit: stopping and saving the recording first").size(), 2u);
  EXPECT_EQ(log.matching("exit: done").size(), 2u);
}

}  // namespace tray_test
}  // namespace corvane
