// Which settings program shows a panel on each desktop, and starting the
// first one installed, with fake programs on PATH.
#include "qarn_support/desktop_settings.hpp"

#include <gtest/gtest.h>

#include "fake_programs.hpp"
#include "lib/qarn-core/tests/env_guard.hpp"

namespace qarn_support::desktop_settings {
namespace {

using qarn_core::testing::EnvGuard;

TEST(DesktopSettings, EachDesktopGetsItsOwnProgramBeforeTheMixer) {
  const Launch gnome_microphone{"gnome-control-center", {"microphone"}};
  const Launch mixer_inputs{"pavucontrol", {"--tab=4"}};
  const Launch mixer_outputs{"pavucontrol", {"--tab=3"}};
  const Launch plasma6_sound{"systemsettings", {"kcm_pulseaudio"}};
  const Launch plasma5_sound{"systemsettings5", {"kcm_pulseaudio"}};
  struct Case {
    std::string_view desktop;
    Panel panel;
    std::vector<Launch> expected;
  };
  const std::vector<Case> cases = {
      {"GNOME", Panel::Microphone, {gnome_microphone, mixer_inputs}},
      {"ubuntu:GNOME", Panel::Notifications, {{"gnome-control-center", {"notifications"}}}},
      {"GNOME-Classic:GNOME", Panel::Applications, {{"gnome-control-center", {"applications"}}}},
      {"Unity", Panel::Accessibility, {{"gnome-control-center", {"universal-access"}}}},
      {"KDE", Panel::Sound, {plasma6_sound, plasma5_sound, mixer_outputs}},
      {"kde", Panel::Microphone, {plasma6_sound, plasma5_sound, mixer_inputs}},
      {"KDE", Panel::Notifications,
       {{"systemsettings", {"kcm_notifications"}}, {"systemsettings5", {"kcm_notifications"}}}},
      // Plasma has no page for another program's rights.
      {"KDE", Panel::Applications, {}},
      {"XFCE", Panel::Microphone, {mixer_inputs}},
      {"", Panel::Sound, {mixer_outputs}},
      {"", Panel::Notifications, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(candidates(c.panel, c.desktop), c.expected) << c.desktop << " " << to_text(c.panel);
}

TEST(DesktopSettings, StartsTheDesktopsInstalledProgramAtThePanel) {
  qarn_test::FakePrograms programs;
  for (auto name : {"gnome-control-center", "systemsettings5", "pavucontrol"}) programs.add(name);
  EnvGuard path("PATH", programs.folder().string());
  struct Case {
    std::string desktop;
    Panel panel;
    std::string started;
  };
  const std::vector<Case> cases = {
      {"ubuntu:GNOME", Panel::Microphone, "gnome-control-center microphone"},
      {"KDE", Panel::Notifications, "systemsettings5 kcm_notifications"},
      {"XFCE", Panel::Sound, "pavucontrol --tab=3"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    EnvGuard desktop("XDG_CURRENT_DESKTOP", c.desktop);
    auto opened = open(c.panel);
    ASSERT_TRUE(opened.has_value()) << c.desktop << ": " << opened.error();
    EXPECT_EQ(opened->command_line(), c.started);
    expected.push_back(c.started);
  }
  auto noted = programs.noted(expected.size());
  std::ranges::sort(noted);
  std::ranges::sort(expected);
  EXPECT_EQ(noted, expected);
}

TEST(DesktopSettings, SaysWhatItLookedForWhenNothingIsInstalled) {
  qarn_test::FakePrograms programs;
  EnvGuard path("PATH", programs.folder().string());
  EnvGuard desktop("XDG_CURRENT_DESKTOP", "GNOME");
  EXPECT_EQ(open(Panel::Sound), std::unexpected(std::string("none of gnome-control-center, pavucontrol is installed")));
  EnvGuard no_desktop("XDG_CURRENT_DESKTOP", std::nullopt);
  EXPECT_EQ(open(Panel::Notifications),
            std::unexpected(std::string("no settings program shows notifications on the desktop \"\"")));
}

}  // namespace
}  // namespace qarn_support::desktop_settings
