#include "qarn_support/desktop_settings.hpp"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "qarn_support/process.hpp"
#include "qarn_support/text.hpp"

namespace qarn_support::desktop_settings {
namespace {

// The argument that shows one panel in a family's program.
struct PanelArgument {
  Panel panel;
  std::string_view argument;
};

// The settings programs of a family of desktops; no desktop names for the
// programs any desktop may have.
struct SettingsFamily {
  std::span<const std::string_view> desktops;
  std::span<const std::string_view> programs;
  std::span<const PanelArgument> panels;
};

// GNOME and the desktops built on its settings.
constexpr std::string_view kGnomeDesktops[] = {"GNOME", "GNOME-Classic", "GNOME-Flashback", "Unity"};
constexpr std::string_view kGnomePrograms[] = {"gnome-control-center"};
constexpr PanelArgument kGnomePanels[] = {
    {Panel::Microphone, "microphone"},       {Panel::Sound, "sound"},
    {Panel::Applications, "applications"},   {Panel::Notifications, "notifications"},
    {Panel::Accessibility, "universal-access"},
};

// Plasma 6 names its program `systemsettings`, Plasma 5 `systemsettings5`.
// Plasma has no page for another program's rights.
constexpr std::string_view kKdeDesktops[] = {"KDE"};
constexpr std::string_view kKdePrograms[] = {"systemsettings", "systemsettings5"};
constexpr PanelArgument kKdePanels[] = {
    {Panel::Microphone, "kcm_pulseaudio"},
    {Panel::Sound, "kcm_pulseaudio"},
    {Panel::Notifications, "kcm_notifications"},
    {Panel::Accessibility, "kcm_access"},
};

// The sound server's own mixer, on any desktop: its input-device tab for
// the microphone, its output-device tab for the sound.
constexpr std::string_view kMixerPrograms[] = {"pavucontrol"};
constexpr PanelArgument kMixerPanels[] = {
    {Panel::Microphone, "--tab=4"},
    {Panel::Sound, "--tab=3"},
};

constexpr SettingsFamily kFamilies[] = {
    {kGnomeDesktops, kGnomePrograms, kGnomePanels},
    {kKdeDesktops, kKdePrograms, kKdePanels},
    {{}, kMixerPrograms, kMixerPanels},
};

bool names_desktop_of(const SettingsFamily& family, std::string_view desktop) {
  for (auto name : family.desktops)
    if (iequals_ascii(name, desktop)) return true;
  return false;
}

void add_launches(const SettingsFamily& family, Panel panel, std::vector<Launch>& launches) {
  for (const auto& shown : family.panels) {
    if (shown.panel != panel) continue;
    for (auto program : family.programs) launches.push_back({std::string(program), {std::string(shown.argument)}});
  }
}

}  // namespace

std::string_view to_text(Panel panel) {
  switch (panel) {
    case Panel::Microphone: return "microphone";
    case Panel::Sound: return "sound";
    case Panel::Applications: return "applications";
    case Panel::Notifications: return "notifications";
    case Panel::Accessibility: return "accessibility";
  }
  return "settings";
}

std::string Launch::command_line() const {
  std::string line = program;
  for (const auto& arg : args) line += " " + arg;
  return line;
}

std::vector<Launch> candidates(Panel panel, std::string_view current_desktop) {
  std::vector<Launch> launches;
  std::vector<const SettingsFamily*> added;
  // The session's desktops in the order it names them.
  for (std::string_view rest = current_desktop; !rest.empty();) {
    const auto colon = rest.find(':');
    const auto desktop = rest.substr(0, colon);
    for (const auto& family : kFamilies) {
      if (!names_desktop_of(family, desktop) || std::ranges::find(added, &family) != added.end()) continue;
      added.push_back(&family);
      add_launches(family, panel, launches);
    }
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  for (const auto& family : kFamilies)
    if (family.desktops.empty()) add_launches(family, panel, launches);
  return launches;
}

Result<Launch, std::string> open(Panel panel) {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const std::string current = desktop ? desktop : "";
  const auto launches = candidates(panel, current);
  if (launches.empty())
    return std::unexpected("no settings program shows " + std::string(to_text(panel)) + " on the desktop \"" + current +
                           "\"");
  std::string looked_for;
  for (const auto& launch : launches) {
    looked_for += (looked_for.empty() ? "" : ", ") + launch.program;
    const auto path = find_on_path(launch.program);
    if (!path) continue;
    if (auto started = start_detached(*path, launch.args); !started)
      return std::unexpected(launch.command_line() + ": " + started.error());
    return launch;
  }
  return std::unexpected("none of " + looked_for + " is installed");
}

}  // namespace qarn_support::desktop_settings
