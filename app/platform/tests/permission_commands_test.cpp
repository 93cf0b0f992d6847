// The permission commands and the settings pages as the page calls them,
// through cmd-harness against the desktop's real counterparts the test
// starts: a private sound server, a session bus with or without a mock
// notification server, and a fake `xdg-open` on PATH.
#include <gmock/gmock.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app_test_support.hpp"
#include "cmd_harness_run.hpp"
#include "corvane/commands/permissions.hpp"
#include "corvane/detect/notify_macos.hpp"
#include "corvane/platform/notifications.hpp"
#include "pulse_server.hpp"

namespace corvane::commands::permissions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::run_harness;

// A fake `xdg-open` in a folder of its own, found first on PATH: it notes its
// argument, then runs `then`, which decides how it exits.
class FakeOpener {
 public:
  explicit FakeOpener(std::string_view then) {
    const fs::path program = dir_.path() / "xdg-open";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << noted().string() << "'\n" << then << "\n";
    fs::permissions(program, fs::perms::owner_all);
  }
  std::string prefix() const { return "env PATH=" + dir_.path().string() + ":/usr/bin:/bin"; }
  // The addresses it was given, in order.
  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::ifstream in(noted());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  fs::path noted() const { return dir_.path() / "opened.txt"; }
  testing::TempDir dir_;
};

class SettingsPages : public ::testing::Test {
 protected:
  testing::HarnessRun run(const FakeOpener& opener, std::string_view command, std::string_view args = "{}") {
    return run_harness(data_.path(), command, args, opener.prefix());
  }
  testing::TempDir data_;
};

TEST_F(SettingsPages, OnlyTheKnownPrivacyPagesOpen) {
  FakeOpener opener("exit 0");
  auto refused = run(opener, "open_privacy_settings", R"({"kind":"Microphone"})");
  EXPECT_EQ(refused.answer(), json({{"ok", false}, {"error", kUnknownPage}}));
  EXPECT_TRUE(opener.opened().empty());

  for (const auto& [kind, page] : {std::pair{"microphone", kMicrophonePage}, std::pair{"system_audio", kSystemAudioPage},
                                   std::pair{"app_management", kAppManagementPage}}) {
    auto opened = run(opener, "open_privacy_settings", json({{"kind", kind}}).dump());
    EXPECT_EQ(opened.answer(), json({{"ok", true}, {"value", nullptr}})) << kind;
    EXPECT_EQ(opener.opened().back(), page);
  }
  EXPECT_EQ(opener.opened().size(), 3u);
}

TEST_F(SettingsPages, AnOpenerThatFailsOrIsMissingGivesTheSentenceAndOneWarning) {
  struct Case {
    std::string then;
    bool installed;
    std::string warning;
  };
  const std::string address(kMicrophonePage);
  for (const Case& c : {Case{"exit 1", true, "open " + address + ": exit 1"},
                        Case{"kill -TERM $$", true, "open " + address + ": exit signal 15"},
                        Case{"", false, "open " + address + ": No such file or directory"}}) {
    FakeOpener opener(c.then);
    const std::string prefix = c.installed ? opener.prefix() : "env PATH=" + data_.path().string();
    auto run = run_harness(data_.path(), "open_privacy_settings", R"({"kind":"microphone"})", prefix);
    EXPECT_EQ(run.answer(), json({{"ok", false}, {"error", kSettingsDidNotOpen}})) << c.then;
    EXPECT_THAT(run.log_matching(std::string(kTarget)),
                ::testing::ElementsAre("WARN corvane::commands::permissions: " + c.warning));
  }
}

TEST_F(SettingsPages, TheNotificationPageIsTriedWithoutTheAppOnlyAfterItsOwnFailed) {
  const std::string own = std::string(kNotificationPage) + "?id=com.tallowby.corvane";
  const std::string bare(kNotificationPage);

  FakeOpener works("exit 0");
  EXPECT_EQ(run(works, "open_notification_settings").answer(), json({{"ok", true}, {"value", nullptr}}));
  EXPECT_THAT(works.opened(), ::testing::ElementsAre(own));

  FakeOpener knows_no_ids(R"(case "$1" in *'?id='*) exit 3;; esac)");
  EXPECT_EQ(run(knows_no_ids, "open_notification_settings").answer(), json({{"ok", true}, {"value", nullptr}}));
  EXPECT_THAT(knows_no_ids.opened(), ::testing::ElementsAre(own, bare));

  FakeOpener broken("exit 4");
  EXPECT_EQ(run(broken, "open_notification_settings").answer(), json({{"ok", false}, {"error", kSettingsDidNotOpen}}));
  EXPECT_THAT(broken.opened(), ::testing::ElementsAre(own, bare));
}

TEST(NotificationPermission, IsAllowedOnlyWhileANotificationServerAnswersInTime) {
  testing::TempDir data;
  const std::string with_server =
      "dbus-run-session -- " + (qarn_test::source_dir() / "app/platform/tests/with_notification_server.sh").string();
  EXPECT_EQ(run_harness(data.path(), "notification_permission", "{}", with_server).answer(),
            json({{"ok", true}, {"value", "allowed"}}));
  EXPECT_EQ(run_harness(data.path(), "notification_permission", "{}", "dbus-run-session --").answer(),
            json({{"ok", true}, {"value", "not_shown"}}));

  // A server that does not answer within 5 s.
  auto late = run_harness(data.path(), "notification_permission", "{}", with_server + " --silent");
  EXPECT_EQ(late.answer(), json({{"ok", false}, {"error", "The notification setting could not be read."}}));
  EXPECT_THAT(late.log_matching("did not say"),
              ::testing::ElementsAre("WARN corvane::detect::notify: notifications: Linux did not say what the "
                                     "permission is"));
}

// A session bus of the test's own with the mock notification server on it,
// which writes every call it gets to `calls`.
class NotificationBus {
 public:
  NotificationBus() {
    const std::string address = "unix:path=" + (dir_.path() / "bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    bus_ = std::make_unique<qarn_audio::testing::Child>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address});
    server_ = std::make_unique<qarn_audio::testing::Child>(std::vector<std::string>{
        "/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon", "-l", calls().string()});
    ready_ = qarn_audio::testing::eventually(
        [] {
          return std::system("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                             "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null "
                             "| grep -q true") == 0;
        },
        std::chrono::seconds(10));
  }
  ~NotificationBus() {
    server_.reset();
    bus_.reset();
  }
  bool ready() const { return ready_; }
  fs::path calls() const { return dir_.path() / "calls.log"; }

 private:
  testing::TempDir dir_;
  std::unique_ptr<qarn_audio::testing::Child> bus_;
  std::unique_ptr<qarn_audio::testing::Child> server_;
  bool ready_ = false;
};

TEST(Notifications, ANoticeReachesTheNotificationServer) {
  NotificationBus bus;
  ASSERT_TRUE(bus.ready());
  testing::RecordingApp app;
  app.states().manage(platform::desktop_notifier());
  detect::notify_macos::post(app, "Orvek", "The disk is almost full, so the recording stopped.");
  EXPECT_TRUE(qarn_audio::testing::eventually(
      [&] {
        return testing::file_text(bus.calls()).find(
                   R"(Notify "Orvek" 0 "" "Orvek" "The disk is almost full, so the recording stopped.")") !=
               std::string::npos;
      },
      std::chrono::seconds(5)))
      << testing::file_text(bus.calls());
}

TEST(NotificationPermission, IsAskedForAsAllowedWithAServerAndNotShownWithout) {
  testing::TempDir data;
  const std::string with_server =
      "dbus-run-session -- " + (qarn_test::source_dir() / "app/platform/tests/with_notification_server.sh").string();
  EXPECT_EQ(run_harness(data.path(), "request_notification_permission", "{}", with_server).answer(),
            json({{"ok", true}, {"value", "allowed"}}));
  EXPECT_EQ(run_harness(data.path(), "request_notification_permission", "{}", "dbus-run-session --").answer(),
            json({{"ok", true}, {"value", "not_shown"}}));
}

TEST(Notifications, TheMeetingEndNoticeReachesTheServerAndItsClickShowsTheWindow) {
  NotificationBus bus;
  ASSERT_TRUE(bus.ready());
  testing::RecordingApp app;
  app.states().manage(platform::desktop_notifier());
  detect::notify_macos::install(app);
  // The program's main loop, which hears the server's signals.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread main_loop([loop] { g_main_loop_run(loop); });

  detect::notify_macos::post(app, "Orvek", "Meeting ended, recording saved");
  EXPECT_TRUE(qarn_audio::testing::eventually(
      [&] {
        const std::string notified = R"(Notify "Orvek" 0 "" "Orvek" "Meeting ended, recording saved")";
        return testing::file_text(bus.calls()).find(notified) != std::string::npos;
      },
      std::chrono::seconds(5)))
      << testing::file_text(bus.calls());
  EXPECT_EQ(app.shown(), 0);
  // The person clicks the notice: the server invokes its default action.
  ASSERT_EQ(std::system("gdbus call --session --dest org.freedesktop.Notifications --object-path "
                        "/org/freedesktop/Notifications --method org.freedesktop.DBus.Mock.EmitSignal "
                        "org.freedesktop.Notifications ActionInvoked us \"[<uint32 1>, <'default'>]\" >/dev/null"),
            0);
  EXPECT_TRUE(qarn_audio::testing::eventually([&] { return app.shown() == 1; }, std::chrono::seconds(5)));

  g_main_loop_quit(loop);
  main_loop.join();
  g_main_loop_unref(loop);
}

TEST(SoundServerCommands, TheMicrophoneIsAuthorizedAndEachDeviceListedOnce) {
  qarn_audio::testing::PulseServer server;
  ASSERT_TRUE(server.ready());
  // A second input with the same name is still one entry.
  ASSERT_TRUE(qarn_audio::testing::PulseServer::pactl(
      "load-module module-remap-source source_name=mic2 master=micfeed.monitor "
      "source_properties=device.description=TestMic channels=1"));
  testing::TempDir data;
  EXPECT_EQ(run_harness(data.path(), "microphone_permission", "{}").answer(),
            json({{"ok", true}, {"value", "authorized"}}));
  EXPECT_EQ(run_harness(data.path(), "request_microphone_permission", "{}").answer(),
            json({{"ok", true}, {"value", "authorized"}}));
  EXPECT_EQ(run_harness(data.path(), "audio_devices", "{}").answer(),
            json({{"ok", true},
                  {"value",
                   {{"inputs", json::array({"TestMic"})},
                    {"outputs", json::array({"SystemOut", "MicFeed"})},
                    {"defaultInput", "TestMic"},
                    {"defaultOutput", "SystemOut"}}}}));
}

}  // namespace
}  // namespace corvane::commands::permissions
