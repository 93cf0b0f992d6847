// The two constant tables of meeting applications and the lookups over them.
#include <algorithm>
#include <array>

#include "ascii_case.hpp"
#include "qarn_detect/apps.hpp"

namespace qarn_detect::apps {
namespace {

using namespace std::string_view_literals;

// Window owners: the Windows executables, then the Linux ones.
constexpr std::array kTeamsExes = {"ms-teams.exe"sv, "msteams.exe"sv, "teams-for-linux"sv};
constexpr std::array kTeamsClassicExes = {"teams.exe"sv, "teams"sv};
constexpr std::array kZoomExes = {"zoom.exe"sv, "zoom"sv};
constexpr std::array kWebexExes = {"ciscocollabhost.exe"sv, "webexmta.exe"sv, "atmgr.exe"sv,
                                   "ciscowebexstart.exe"sv, "webex.exe"sv, "CiscoCollabHost"sv};
constexpr std::array kSlackExes = {"slack.exe"sv, "slack"sv};
constexpr std::array kDiscordExes = {"discord.exe"sv, "discordptb.exe"sv, "discordcanary.exe"sv, "Discord"sv};
constexpr std::array kPhoneLinkExes = {"phoneexperiencehost.exe"sv, "phonelink.exe"sv, "yourphone.exe"sv};
constexpr std::array kSkypeExes = {"skype.exe"sv, "skypeforlinux"sv};
constexpr std::array kWhatsAppExes = {"whatsapp.exe"sv, "whatsapp.root.exe"sv};
constexpr std::array kSignalExes = {"signal.exe"sv, "signal-desktop"sv};
constexpr std::array kGoToExes = {"g2mcomm.exe"sv, "goto.exe"sv, "g2mui.exe"sv};
constexpr std::array kRingCentralExes = {"ringcentral.exe"sv};
constexpr std::array kChromeExes = {"chrome.exe"sv, "chrome"sv, "google-chrome"sv, "chromium"sv};
constexpr std::array kEdgeExes = {"msedge.exe"sv, "msedge"sv};
constexpr std::array kFirefoxExes = {"firefox.exe"sv, "firefox"sv, "firefox-esr"sv};
constexpr std::array kBraveExes = {"brave.exe"sv, "brave"sv};
constexpr std::array kOperaExes = {"opera.exe"sv, "opera"sv};
constexpr std::array kVivaldiExes = {"vivaldi.exe"sv, "vivaldi-bin"sv};

constexpr std::array kKnownTable = {
    Known{"teams", "Microsoft Teams", "teams", kTeamsExes, false},
    Known{"teams_classic", "Microsoft Teams (classic)", "teams", kTeamsClassicExes, false},
    Known{"zoom", "Zoom", "zoom", kZoomExes, false},
    Known{"webex", "Webex", "unknown", kWebexExes, false},
    Known{"slack", "Slack", "unknown", kSlackExes, false},
    Known{"discord", "Discord", "unknown", kDiscordExes, false},
    Known{"phone_link", "Phone Link", "phone", kPhoneLinkExes, false},
    Known{"skype", "Skype", "unknown", kSkypeExes, false},
    Known{"whatsapp", "WhatsApp", "unknown", kWhatsAppExes, false},
    Known{"signal", "Signal", "unknown", kSignalExes, false},
    Known{"goto", "GoTo Meeting", "unknown", kGoToExes, false},
    Known{"ringcentral", "RingCentral", "unknown", kRingCentralExes, false},
    Known{"facetime", "FaceTime", "phone", {}, false},
    Known{"chrome", "Google Chrome", "browser", kChromeExes, true},
    Known{"edge", "Microsoft Edge", "browser", kEdgeExes, true},
    Known{"firefox", "Firefox", "browser", kFirefoxExes, true},
    Known{"brave", "Brave", "browser", kBraveExes, true},
    Known{"opera", "Opera", "browser", kOperaExes, true},
    Known{"vivaldi", "Vivaldi", "browser", kVivaldiExes, true},
    Known{"arc", "Arc", "browser", {}, true},
    Known{"safari", "Safari", "browser", {}, true},
};

// Package ids (Flatpak, then the Snap name) and sound-server application ids.
constexpr std::array kTeamsIds = {"com.github.IsmaelMartinez.teams_for_linux"sv, "teams-for-linux"sv};
constexpr std::array kTeamsClassicIds = {"com.microsoft.Teams"sv, "teams"sv};
constexpr std::array kZoomIds = {"us.zoom.Zoom"sv, "zoom-client"sv};
constexpr std::array kSlackIds = {"com.slack.Slack"sv, "slack"sv};
constexpr std::array kDiscordIds = {"com.discordapp.Discord"sv, "com.discordapp.DiscordCanary"sv, "discord"sv};
constexpr std::array kSkypeIds = {"com.skype.Client"sv, "skype"sv};
constexpr std::array kSignalIds = {"org.signal.Signal"sv, "signal-desktop"sv};
constexpr std::array kChromeIds = {"com.google.Chrome"sv, "org.chromium.Chromium"sv, "chromium"sv};
constexpr std::array kEdgeIds = {"com.microsoft.Edge"sv};
constexpr std::array kFirefoxIds = {"org.mozilla.firefox"sv, "firefox"sv};
constexpr std::array kBraveIds = {"com.brave.Browser"sv, "brave"sv};
constexpr std::array kOperaIds = {"com.opera.Opera"sv, "opera"sv};
constexpr std::array kVivaldiIds = {"com.vivaldi.Vivaldi"sv, "vivaldi"sv};

// Executable names of the packages installed from the vendors' own archives
// (Teams for Linux is the community client of Microsoft Teams; Microsoft's
// own Linux client, now retired, is Teams classic).
constexpr std::array kTeamsNames = {"teams-for-linux"sv};
constexpr std::array kTeamsClassicNames = {"teams"sv};
constexpr std::array kZoomNames = {"zoom"sv};
constexpr std::array kWebexNames = {"CiscoCollabHost"sv};
constexpr std::array kSkypeNames = {"skypeforlinux"sv};
constexpr std::array kSlackNames = {"slack"sv};
constexpr std::array kDiscordNames = {"Discord"sv};
constexpr std::array kSignalNames = {"signal-desktop"sv};
constexpr std::array kChromeNames = {"chrome"sv, "google-chrome"sv, "chromium"sv};
constexpr std::array kEdgeNames = {"msedge"sv};
constexpr std::array kFirefoxNames = {"firefox"sv, "firefox-esr"sv};
constexpr std::array kBraveNames = {"brave"sv};
constexpr std::array kOperaNames = {"opera"sv};
constexpr std::array kVivaldiNames = {"vivaldi-bin"sv};

// FaceTime, Safari, Arc and Phone Link do not run on Linux. WhatsApp and
// GoTo Meeting have no Linux application, and no name of RingCentral's is
// known here: their rows match nothing, and the settings view says so.
constexpr std::array kLinuxTable = {
    LinuxApp{"teams", kTeamsIds, kTeamsNames},
    LinuxApp{"teams_classic", kTeamsClassicIds, kTeamsClassicNames},
    LinuxApp{"zoom", kZoomIds, kZoomNames},
    LinuxApp{"webex", {}, kWebexNames},
    LinuxApp{"slack", kSlackIds, kSlackNames},
    LinuxApp{"discord", kDiscordIds, kDiscordNames},
    LinuxApp{"skype", kSkypeIds, kSkypeNames},
    LinuxApp{"whatsapp", {}, {}},
    LinuxApp{"signal", kSignalIds, kSignalNames},
    LinuxApp{"goto", {}, {}},
    LinuxApp{"ringcentral", {}, {}},
    LinuxApp{"chrome", kChromeIds, kChromeNames},
    LinuxApp{"edge", kEdgeIds, kEdgeNames},
    LinuxApp{"firefox", kFirefoxIds, kFirefoxNames},
    LinuxApp{"brave", kBraveIds, kBraveNames},
    LinuxApp{"opera", kOperaIds, kOperaNames},
    LinuxApp{"vivaldi", kVivaldiIds, kVivaldiNames},
};

bool has_linux_row(std::string_view id) {
  return std::ranges::any_of(kLinuxTable, [&](const LinuxApp& row) { return row.id == id; });
}

}  // namespace

MicApp Known::app() const { return MicApp{std::string(id), std::string(name), source, browser}; }

std::span<const Known> known_table() { return kKnownTable; }
std::span<const LinuxApp> linux_table() { return kLinuxTable; }

const Known* known(std::string_view id) {
  const auto row = std::ranges::find(kKnownTable, id, &Known::id);
  return row == kKnownTable.end() ? nullptr : &*row;
}

std::optional<MicApp> app_by_id(std::string_view id) {
  if (const auto* row = known(id)) return row->app();
  return std::nullopt;
}

std::vector<std::pair<std::string_view, std::string_view>> known_apps_on(std::span<const std::string_view> excluded) {
  std::vector<std::pair<std::string_view, std::string_view>> apps;
  for (const auto& row : kKnownTable)
    if (std::ranges::find(excluded, row.id) == excluded.end()) apps.emplace_back(row.id, row.name);
  return apps;
}

bool recognised_here(std::string_view id) {
  const auto row = std::ranges::find(kLinuxTable, id, &LinuxApp::id);
  return row != kLinuxTable.end() && (!row->bundle_ids.empty() || !row->process_names.empty());
}

std::vector<std::pair<std::string_view, std::string_view>> known_apps() {
  std::vector<std::string_view> elsewhere;
  for (const auto& row : kKnownTable)
    if (!has_linux_row(row.id)) elsewhere.push_back(row.id);
  return known_apps_on(elsewhere);
}

bool bundle_matches(std::string_view id, std::string_view pattern, bool prefix) {
  if (!prefix) return qarn_support::iequals_ascii(id, pattern);
  return id.size() >= pattern.size() + 2 && id[pattern.size()] == '.' && starts_with_icase(id, pattern);
}

}  // namespace qarn_detect::apps
