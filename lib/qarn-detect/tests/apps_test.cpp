#include <gtest/gtest.h>

#include "qarn_detect/apps.hpp"
#include "qarn_detect/process_candidates.hpp"

namespace apps_test {

using namespace qarn_detect::apps;
using qarn_detect::detector::Candidate;
using qarn_detect::procs::MicProcess;
using qarn_detect::procs::MicUsers;

std::optional<std::string> classified_id(const MicProcess& process, std::span<const std::string> running = {}) {
  auto app = classify_process(process, running);
  return app ? std::optional<std::string>(app->id) : std::nullopt;
}

TEST(AppRecognition, MatchesIdentifiersExactlyThenByPrefixThenTheExecutableName) {
  struct Case {
    MicProcess process;
    std::optional<std::string> app;
  };
  const Case cases[] = {
      {{.pid = 1, .app_bundle_id = "us.zoom.Zoom"}, "zoom"},
      {{.pid = 1, .app_bundle_id = "US.ZOOM.ZOOM"}, "zoom"},
      {{.pid = 1, .bundle_id = "com.microsoft.Teams"}, "teams_classic"},
      {{.pid = 1, .bundle_id = "com.microsoft.Teams.helper"}, "teams_classic"},
      {{.pid = 1, .bundle_id = "com.microsoft.teams2x"}, std::nullopt},
      {{.pid = 1, .bundle_id = "com.microsoft.Teams."}, std::nullopt},
      // The package id is tried first, and wins over the sound server's id.
      {{.pid = 1, .bundle_id = "us.zoom.Zoom", .app_bundle_id = "org.chromium.Chromium"}, "chrome"},
      // An exact match on a later identifier beats a prefix match on the first.
      {{.pid = 1, .bundle_id = "org.mozilla.firefox", .app_bundle_id = "com.slack.Slack.beta"}, "firefox"},
      {{.pid = 1, .exe = "/opt/zoom/zoom"}, "zoom"},
      {{.pid = 1, .exe = "/usr/share/discord/Discord"}, "discord"},
      {{.pid = 1, .exe = "/opt/google/chrome/google-chrome"}, "chrome"},
      {{.pid = 1, .exe = "/usr/lib/chromium/chromium"}, "chrome"},
      {{.pid = 1, .exe = "/usr/lib/firefox-esr/firefox-esr"}, "firefox"},
      {{.pid = 1, .exe = "/opt/vivaldi/vivaldi-bin"}, "vivaldi"},
      {{.pid = 1, .exe = "/opt/microsoft/msedge/msedge"}, "edge"},
      {{.pid = 1, .exe = "/usr/bin/signal-desktop"}, "signal"},
      {{.pid = 1, .bundle_id = "  ", .exe = "/usr/bin/arecord"}, std::nullopt},
      // The Linux clients of the call applications, as their vendors' packages,
      // Flatpaks and Snaps run them.
      {{.pid = 1, .exe = "/opt/teams-for-linux/teams-for-linux"}, "teams"},
      {{.pid = 1, .app_bundle_id = "com.github.IsmaelMartinez.teams_for_linux"}, "teams"},
      {{.pid = 1, .app_bundle_id = "teams-for-linux"}, "teams"},
      {{.pid = 1, .exe = "/usr/share/teams/teams"}, "teams_classic"},
      {{.pid = 1, .app_bundle_id = "com.microsoft.Teams"}, "teams_classic"},
      {{.pid = 1, .exe = "/opt/Webex/bin/CiscoCollabHost"}, "webex"},
      {{.pid = 1, .exe = "/usr/share/skypeforlinux/skypeforlinux"}, "skype"},
      {{.pid = 1, .app_bundle_id = "com.skype.Client"}, "skype"},
      {{.pid = 1, .app_bundle_id = "skype"}, "skype"},
      // Names of other platforms mean nothing here.
      {{.pid = 1, .exe = "/usr/bin/ringcentral.exe"}, std::nullopt},
      {{.pid = 1, .exe = "/usr/bin/whatsapp"}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classified_id(c.process), c.app) << c.process.bundle_id.value_or("-") << " "
                                                << c.process.app_bundle_id.value_or("-") << " "
                                                << c.process.exe.value_or("-");
}

TEST(AppRecognition, TakesAWebKitHelperForSafariOnlyWhileSafariRuns) {
  const MicProcess helper{.pid = 5, .bundle_id = "com.apple.WebKit.GPU", .exe = "/usr/bin/zoom"};
  EXPECT_EQ(classified_id(helper), std::nullopt);
  const std::vector<std::string> running = {"/Applications/Safari.app/Contents/MacOS/Safari"};
  EXPECT_EQ(classified_id(helper, running), "safari");
}

TEST(AppRecognition, MatchesBundlePatternsByPrefixOnlyAtADot) {
  EXPECT_TRUE(bundle_matches("com.google.Chrome.helper", "com.google.Chrome", true));
  EXPECT_FALSE(bundle_matches("com.google.Chrome.", "com.google.Chrome", true));
  EXPECT_FALSE(bundle_matches("com.google.Chromex", "com.google.Chrome", true));
  EXPECT_FALSE(bundle_matches("com.google.Chrome.helper", "com.google.Chrome", false));
  EXPECT_TRUE(bundle_matches("COM.GOOGLE.CHROME", "com.google.Chrome", false));
}

TEST(KnownApps, ListsTheApplicationsThisPlatformRecognises) {
  const auto apps = known_apps();
  std::vector<std::string_view> ids;
  for (const auto& [id, name] : apps) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string_view>{"teams", "teams_classic", "zoom", "webex", "slack", "discord",
                                                "skype", "whatsapp", "signal", "goto", "ringcentral", "chrome",
                                                "edge", "firefox", "brave", "opera", "vivaldi"}));
  // Every row of the Linux table names a known application.
  for (const auto& row : linux_table()) EXPECT_NE(known(row.id), nullptr) << row.id;
  // Those without a Linux client stay listed but match nothing.
  std::vector<std::string_view> unmatched;
  for (const auto& [id, name] : apps)
    if (!recognised_here(id)) unmatched.push_back(id);
  EXPECT_EQ(unmatched, (std::vector<std::string_view>{"whatsapp", "goto", "ringcentral"}));
  EXPECT_FALSE(recognised_here("facetime"));
  EXPECT_EQ(known_table().size(), 21u);
  EXPECT_EQ(app_by_id("phone_link"), (MicApp{"phone_link", "Phone Link", "phone", false}));
  EXPECT_EQ(app_by_id("Zoom"), std::nullopt);
}

TEST(MeetingTitle, WithoutWindowsGuessesNothing) {
  EXPECT_EQ(meeting_title(*app_by_id("zoom"), {}), TitleGuess{TitleGuess::App{}});
  EXPECT_EQ(meeting_title(*app_by_id("chrome"), {}), TitleGuess{TitleGuess::NoMeeting{}});
  EXPECT_EQ(meeting_title(MicApp{"unlisted", "X", "browser", true}, {}), TitleGuess{TitleGuess::NoMeeting{}});
}

TEST(MeetingTitle, ReadsTheApplicationsOwnWindows) {
  const std::vector<WindowInfo> windows = {
      {"/usr/bin/firefox", "Budget | Microsoft Teams"},
      {"/usr/bin/teams", "Weekly sync | Microsoft Teams"},
      {"C:\\Program Files\\Teams\\ms-teams.exe", "Chat | Microsoft Teams"},
      {"C:\\Program Files\\Teams\\MS-TEAMS.EXE", "Compact meeting view | Planning | Microsoft Teams"},
  };
  EXPECT_EQ(meeting_title(*app_by_id("teams"), windows), TitleGuess{TitleGuess::App{"Planning"}});
  // Zoom has no name rule: its windows name nothing.
  EXPECT_EQ(meeting_title(*app_by_id("zoom"), std::vector<WindowInfo>{{"/opt/zoom/zoom", "Planning - Zoom"}}),
            TitleGuess{TitleGuess::App{}});
}

TEST(MeetingTitle, ReadsBrowserTabsPastBrowserProfileAndIndicatorParts) {
  struct Case {
    std::string_view app_id;
    WindowInfo window;
    TitleGuess expected;
  };
  const Case cases[] = {
      {"chrome", {"/opt/google/chrome/chrome", "Meet - abc-defg-hij - Google Chrome"}, {TitleGuess::Web{"Google Meet", {}}}},
      {"chrome", {"C:\\Chrome\\chrome.exe", "Meet - abc-defg-hij - Google Chrome"}, {TitleGuess::Web{"Google Meet", {}}}},
      {"edge",
       {"/opt/microsoft/msedge/msedge", "Meet - Weekly sync - Work - Microsoft Edge"},
       {TitleGuess::Web{"Google Meet", "Weekly sync"}}},
      {"firefox",
       {"/usr/lib/firefox/firefox", "(2) Planning - Zoom - Camera recording - Mozilla Firefox"},
       {TitleGuess::Web{"Zoom", "Planning"}}},
      {"firefox",
       {"/usr/lib/firefox/firefox", "Planning - Zoom and 3 more pages - Personal - Mozilla Firefox"},
       {TitleGuess::Web{"Zoom", "Planning"}}},
      {"firefox", {"/usr/lib/firefox/firefox", "Inbox - Mozilla Firefox"}, {TitleGuess::NoMeeting{}}},
      // Another browser's window is not this one's.
      {"chrome", {"/usr/lib/firefox/firefox", "Planning - Zoom - Mozilla Firefox"}, {TitleGuess::NoMeeting{}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(meeting_title(*app_by_id(c.app_id), std::span(&c.window, 1)), c.expected) << c.window.title;
}

TEST(MeetingTitle, PrefersATitledMeetingInALaterWindow) {
  const std::vector<WindowInfo> windows = {
      {"/usr/bin/brave", "Meet - abc-defg-hij - Brave"},
      {"/usr/bin/brave", "Docs - Brave"},
      {"/usr/bin/brave", "Planning - Zoom - Brave"},
  };
  EXPECT_EQ(meeting_title(*app_by_id("brave"), windows), (TitleGuess{TitleGuess::Web{"Zoom", "Planning"}}));
  EXPECT_EQ(meeting_title(*app_by_id("brave"), std::span(windows).first(2)),
            (TitleGuess{TitleGuess::Web{"Google Meet", {}}}));
}

TEST(Candidates, TakeSourceAndTitleFromTheGuess) {
  const auto chrome = *app_by_id("chrome");
  const auto zoom = *app_by_id("zoom");
  EXPECT_EQ(Candidate::make(chrome, {TitleGuess::Web{"Google Meet", {}}}),
            (Candidate{"chrome", "Google Chrome", "meet", "Google Meet call", false, false}));
  EXPECT_EQ(Candidate::make(chrome, {TitleGuess::Web{"Whereby", "Standup"}}),
            (Candidate{"chrome", "Google Chrome", "browser", "Standup", false, false}));
  EXPECT_EQ(Candidate::make(chrome, {TitleGuess::NoMeeting{}}),
            (Candidate{"chrome", "Google Chrome", "browser", std::nullopt, true, false}));
  EXPECT_EQ(Candidate::make(zoom, {TitleGuess::App{"Planning"}}),
            (Candidate{"zoom", "Zoom", "zoom", "Planning", false, false}));

  const auto planned = Candidate::make(zoom, {TitleGuess::App{"Planning"}});
  EXPECT_EQ(planned.with_calendar(" Board ", true).title, " Board ");
  EXPECT_TRUE(planned.with_calendar(" Board ", true).auto_record);
  EXPECT_EQ(planned.with_calendar("  ", false).title, "Planning");
  EXPECT_EQ(planned.with_calendar(std::nullopt, false), planned);
}

TEST(Candidates, GiveOnePerApplicationAndNoneForThisProgram) {
  const MicUsers users({MicProcess{.pid = 30, .exe = "/opt/zoom/zoom"},
                        MicProcess{.pid = 31, .exe = "/opt/zoom/zoom"},
                        MicProcess{.pid = 40, .exe = "/usr/lib/corvane/corvane"},
                        MicProcess{.pid = 50, .exe = "/usr/lib/firefox/firefox"},
                        MicProcess{.pid = 60, .exe = "/usr/bin/slack"}});
  const std::vector<WindowInfo> windows = {{"/usr/lib/firefox/firefox", "Planning - Zoom - Mozilla Firefox"}};
  const auto candidates = qarn_detect::process_candidates(users, 60, {}, windows);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0], (Candidate{"zoom", "Zoom", "zoom", std::nullopt, false, false}));
  EXPECT_EQ(candidates[1], (Candidate{"firefox", "Firefox", "zoom", "Planning", false, false}));
}

}  // namespace apps_test
