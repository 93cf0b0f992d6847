// The permission commands and the settings pages as the page calls them,
// through cmd-harness against the desktop's real counterparts the test
// starts: a private sound server, a session bus with or without a mock
// notification server, and fake settings programs on PATH.
#include <gmock/gmock.h>
#include <gio/gio.h>
#include <glib.h>
#include <libnotify/notify.h>
#include <gtest/gtest.h>

#include "app_test_support.hpp"
#include "cmd_harness_run.hpp"
#include "fake_programs.hpp"
#include "corvane/commands/permissions.hpp"
#include "corvane/detect/notify_macos.hpp"
#include "corvane/platform/notifications.hpp"
#include "pulse_server.hpp"

namespace corvane::commands::permissions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::run_harness;

// The settings commands under one desktop, with fake settings programs as
// the only programs on PATH.
class SettingsPages : public ::testing::Test {
 protected:
  testing::HarnessRun run(std::string_view desktop, std::string_view command, std::string_view args = "{}") {
    const std::string prefix = "env XDG_CURRENT_DESKTOP=" + std::string(desktop) + " PATH=" + programs_.folder().string();
    return run_harness(data_.path(), command, args, prefix);
  }
  testing::TempDir data_;
  qarn_test::FakePrograms programs_;
};

TEST_F(SettingsPages, EachPageOpensInTheDesktopsOwnSettingsProgram) {
  programs_.add("gnome-control-center");
  programs_.add("systemsettings");
  const json opened = {{"ok", true}, {"value", nullptr}};
  const json not_opened = {{"ok", false}, {"error", kSettingsDidNotOpen}};
  struct Case {
    std::string desktop;
    std::string command;
    json args;
    json answer;
    std::string started;  // the settings program's line; empty when none ran
  };
  const std::vector<Case> cases = {
      {"GNOME", "open_privacy_settings", {{"kind", "microphone"}}, opened, "gnome-control-center microphone"},
      {"GNOME", "open_privacy_settings", {{"kind", "system_audio"}}, opened, "gnome-control-center sound"},
      {"GNOME", "open_privacy_settings", {{"kind", "app_management"}}, opened, "gnome-control-center applications"},
      {"GNOME", "open_notification_settings", json::object(), opened, "gnome-control-center notifications"},
      {"KDE", "open_privacy_settings", {{"kind", "microphone"}}, opened, "systemsettings kcm_pulseaudio"},
      {"KDE", "open_privacy_settings", {{"kind", "system_audio"}}, opened, "systemsettings kcm_pulseaudio"},
      {"KDE", "open_notification_settings", json::object(), opened, "systemsettings kcm_notifications"},
      // Plasma has no page for another program's rights.
      {"KDE", "open_privacy_settings", {{"kind", "app_management"}}, not_opened, ""},
      {"GNOME", "open_privacy_settings", {{"kind", "Microphone"}}, {{"ok", false}, {"error", kUnknownPage}}, ""},
  };
  std::vector<std::string> started;
  for (const auto& c : cases) {
    auto ran = run(c.desktop, c.command, c.args.dump());
    EXPECT_EQ(ran.answer(), c.answer) << c.desktop << " " << c.args;
    if (c.started.empty()) continue;
    EXPECT_THAT(ran.log_matching("opened Settings"),
                ::testing::ElementsAre(::testing::EndsWith(" with " + c.started)))
        << c.desktop << " " << c.args;
    started.push_back(c.started);
    // One at a time, so the notes keep the order.
    programs_.noted(started.size());
  }
  EXPECT_EQ(programs_.noted(started.size()), started);
}

TEST_F(SettingsPages, WithoutASettingsProgramThePersonIsToldToOpenSettingsThemselves) {
  auto ran = run("GNOME", "open_privacy_settings", R"({"kind":"microphone"})");
  EXPECT_EQ(ran.answer(), json({{"ok", false}, {"error", kSettingsDidNotOpen}}));
  EXPECT_THAT(ran.log_matching(std::string(kTarget)),
              ::testing::ElementsAre("WARN corvane::commands::permissions: open microphone: none of "
                                     "gnome-control-center, pavucontrol is installed"));
  EXPECT_EQ(run("KDE", "open_notification_settings").answer(),
            json({{"ok", false}, {"error", "Settings did not open. Open it from your desktop's menu, then go to Privacy."}}));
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

// The session bus of the notification tests: one for the whole program.
// GDBus and libnotify keep the process's first connection to the session bus
// for good, and a closed one is handed on to whoever asks next, so the bus
// outlives every test that uses it. It stops as the program ends.
class SharedSessionBus {
 public:
  static SharedSessionBus& get() {
    static SharedSessionBus bus;
    return bus;
  }
  const std::string& address() const { return address_; }
  bool running() const { return daemon_.running(); }

  // Whether `name` has an owner on the bus now.
  bool has_owner(const std::string& name) const {
    return std::system(("DBUS_SESSION_BUS_ADDRESS='" + address_ +
                        "' dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                        "org.freedesktop.DBus.NameHasOwner string:" + name + " 2>/dev/null | grep -q true")
                           .c_str()) == 0;
  }

  SharedSessionBus(const SharedSessionBus&) = delete;
  SharedSessionBus& operator=(const SharedSessionBus&) = delete;
  ~SharedSessionBus() {
    // GDBus ends the process when its session bus goes away.
    if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(session, FALSE);
      g_object_unref(session);
    }
  }

 private:
  SharedSessionBus()
      : address_("unix:path=" + (dir_.path() / "bus").string()),
        daemon_({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_}) {}

  testing::TempDir dir_;
  std::string address_;
  qarn_audio::testing::Child daemon_;
};

// The mock notification server on the shared session bus, which writes every
// call it gets to `calls`; the process's session bus is that bus while it
// lives.
class NotificationBus {
 public:
  NotificationBus() {
    if (const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS")) address_before_ = before;
    auto& bus = SharedSessionBus::get();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    ready_ = bus.running() && qarn_audio::testing::eventually([&] { return bus.has_owner("org.freedesktop.DBus"); },
                                                              std::chrono::seconds(10));
    if (!ready_) return;
    server_ = std::make_unique<qarn_audio::testing::Child>(std::vector<std::string>{
        "/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon", "-l", calls().string()});
    ready_ = qarn_audio::testing::eventually([&] { return bus.has_owner(kServer); }, std::chrono::seconds(10));
  }
  ~NotificationBus() {
    // libnotify starts afresh with the next server.
    if (notify_is_initted()) notify_uninit();
    server_.reset();
    // The next test's server must not meet this one's name still held.
    EXPECT_TRUE(qarn_audio::testing::eventually([] { return !SharedSessionBus::get().has_owner(kServer); },
                                                std::chrono::seconds(10)))
        << "the notification server kept its name after it stopped";
    if (address_before_) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_before_->c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  bool ready() const { return ready_; }
  fs::path calls() const { return dir_.path() / "calls.log"; }

 private:
  static constexpr const char* kServer = "org.freedesktop.Notifications";
  testing::TempDir dir_;
  std::optional<std::string> address_before_;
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
