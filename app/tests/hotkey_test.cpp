// The recording hot key over a recording fake of the desktop's global
// shortcuts: how chords read, what registering says when the desktop
// refuses, and what a press and a release of the chord do.
#include <gtest/gtest.h>

#include <thread>

#include "app_test_support.hpp"
#include "corvane/desktop/hotkey.hpp"
#include "recorder_test_support.hpp"

namespace corvane {
namespace hotkey_test {

using namespace std::chrono_literals;
using hotkey::Shortcut;
using testing::MemoryLog;
using testing::RecorderShell;
using testing::RecordingApp;

struct FakeShortcuts final : hotkey::ShortcutLayer {
  std::vector<Shortcut> registered;
  std::optional<std::string> refusal;
  qarn_support::Result<void, std::string> register_shortcut(const Shortcut& shortcut) override {
    if (refusal) return std::unexpected(*refusal);
    registered.push_back(shortcut);
    return {};
  }
};

TEST(HotKey, ChordsReadAsModifiersAndOneKey) {
  constexpr std::uint8_t kRecord = hotkey::kSuper | hotkey::kAlt | hotkey::kShift;
  struct Case {
    std::string_view chord;
    std::optional<Shortcut> shortcut;
  };
  const Case cases[] = {
      {"Super+Alt+Shift+R", Shortcut{kRecord, "R"}},
      {"Cmd+Option+Shift+r", Shortcut{kRecord, "R"}},
      {" shift + ALT + super + R ", Shortcut{kRecord, "R"}},
      {"Ctrl+Alt+Shift+M", Shortcut{hotkey::kCtrl | hotkey::kAlt | hotkey::kShift, "M"}},
      {"Control+7", Shortcut{hotkey::kCtrl, "7"}},
      {"R", Shortcut{0, "R"}},
      {"Super+Alt+Shift+", std::nullopt},
      {"Hyper+R", std::nullopt},
      {"Super+RR", std::nullopt},
      {"Super+Alt+Shift+-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hotkey::parse(c.chord), c.shortcut) << c.chord;
}

TEST(HotKey, RegisteringSaysWhyTheDesktopRefusedTheChord) {
  auto& log = MemoryLog::install();
  RecordingApp app;
  EXPECT_FALSE(hotkey::register_recording_key(app));
  EXPECT_EQ(log.matching("cannot register Super+Alt+Shift+R: this desktop has no global shortcuts").size(), 1u);

  auto layer = std::make_shared<FakeShortcuts>();
  app.states().manage<hotkey::ShortcutLayer>(layer);
  layer->refusal = "another program holds the chord";
  EXPECT_FALSE(hotkey::register_recording_key(app));
  EXPECT_EQ(log.matching("cannot register Super+Alt+Shift+R: another program holds the chord").size(), 1u);

  layer->refusal.reset();
  EXPECT_TRUE(hotkey::register_recording_key(app));
  EXPECT_EQ(layer->registered, std::vector<Shortcut>{*hotkey::parse("Super+Alt+Shift+R")});
}

TEST(HotKey, APressTogglesTheRecordingAndReleasesAndOtherChordsDoNothing) {
  RecorderShell shell;
  auto& [rig, app] = shell;
  const Shortcut record = *hotkey::parse(hotkey::kRecordChord);
  auto settles_at = [&](recorder::RecState state) {
    for (int i = 0; i < 500 && rig.rec->state() != state; ++i) std::this_thread::sleep_for(10ms);
    return rig.rec->state() == state;
  };

  hotkey::on_shortcut(app, *hotkey::parse("Ctrl+Alt+Shift+M"), hotkey::KeyState::Pressed);
  hotkey::on_shortcut(app, record, hotkey::KeyState::Released);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rig.backend->created, 0);

  hotkey::on_shortcut(app, record, hotkey::KeyState::Pressed);
  ASSERT_TRUE(settles_at(recorder::RecState::Recording));
  hotkey::on_shortcut(app, record, hotkey::KeyState::Released);
  hotkey::on_shortcut(app, record, hotkey::KeyState::Pressed);
  for (int i = 0; i < 500 && rig.backend->processed_ids().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(rig.backend->processed_ids().size(), 1u);
  EXPECT_EQ(rig.backend->created, 1);
}

}  // namespace hotkey_test
}  // namespace corvane
