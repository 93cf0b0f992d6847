// Dictation's permissions on this desktop: the settings panels shown by the
// desktop's own settings program, faked on PATH, and typing into other
// programs, which a Wayland desktop does not allow.
#include "qarn_dictation/permission.hpp"

#include <gtest/gtest.h>

#include "fake_programs.hpp"
#include "lib/qarn-core/tests/env_guard.hpp"

namespace qarn_dictation::permission {
namespace {

using qarn_core::testing::EnvGuard;

TEST(DictationPermissions, SettingsOpenAtTheKindsPanelOfTheDesktopsProgram) {
  qarn_test::FakePrograms programs;
  programs.add("gnome-control-center");
  programs.add("systemsettings");
  EnvGuard path("PATH", programs.folder().string());
  std::size_t opened = 0;
  for (auto desktop : {"GNOME", "KDE"}) {
    EnvGuard current("XDG_CURRENT_DESKTOP", desktop);
    for (auto kind : {Kind::Microphone, Kind::Accessibility}) {
      EXPECT_TRUE(open_settings(kind).has_value()) << desktop;
      // One at a time, so the notes keep the order.
      programs.noted(++opened);
    }
  }
  EXPECT_EQ(programs.noted(4),
            (std::vector<std::string>{"gnome-control-center microphone", "gnome-control-center universal-access",
                                      "systemsettings kcm_pulseaudio", "systemsettings kcm_access"}));
}

TEST(DictationPermissions, WithoutASettingsProgramSettingsCouldNotBeOpened) {
  qarn_test::FakePrograms programs;
  EnvGuard path("PATH", programs.folder().string());
  EnvGuard current("XDG_CURRENT_DESKTOP", "GNOME");
  EXPECT_EQ(open_settings(Kind::Microphone), std::unexpected(std::string("Settings could not be opened.")));
}

TEST(DictationPermissions, TypingIntoOtherProgramsIsTrustedExceptOnWayland) {
  {
    EnvGuard wayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_TRUE(request_accessibility());
    EXPECT_FALSE(accessibility_needed());
  }
  {
    EnvGuard wayland("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_FALSE(request_accessibility());
    EXPECT_TRUE(accessibility_needed());
  }
  request_microphone();  // nothing to ask: returns at once
  EXPECT_EQ(to_text(Access::NotAsked), "not_asked");
  EXPECT_EQ(kind_from_text("accessibility"), Kind::Accessibility);
  EXPECT_EQ(kind_from_text("Microphone"), std::nullopt);
}

}  // namespace
}  // namespace qarn_dictation::permission
