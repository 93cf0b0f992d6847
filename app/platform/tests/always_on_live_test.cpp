// Always-on listening on the platform's own pieces: logind's lock hint on a
// private system bus with python3-dbusmock's logind, and speech from
// espeak-ng played into the private sound server's microphone, heard by the
// real listening thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include "always_on_rig.hpp"
#include "corvane/platform/logind_lock.hpp"
#include "corvane/platform/pulse_host.hpp"
#include "pulse_server.hpp"
#include "spoken_audio.hpp"

namespace always_on_live_test {

using namespace always_on_rig;
using always_on::AlwaysOnSettings;
using qarn_audio::testing::Child;
using qarn_audio::testing::eventually;
using qarn_core::repo::Source;
using qarn_core::repo::Status;
using status::AlwaysOnState;

// A system bus of the test's own with the mock logind on it.
class MockLogind {
 public:
  MockLogind() {
    const std::string address = "unix:path=" + (dir_.path() / "system_bus").string();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    bus_ = std::make_unique<Child>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address});
    logind_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"});
    ready_ = eventually([] { return gdbus("introspect --system -d org.freedesktop.login1 -o /org/freedesktop/login1"); },
                        std::chrono::seconds(10));
  }
  ~MockLogind() {
    logind_.reset();
    bus_.reset();
  }
  bool ready() const { return ready_; }
  // The user's login session, unlocked.
  bool log_in() const {
    return gdbus("call --system -d org.freedesktop.login1 -o /org/freedesktop/login1 -m "
                 "org.freedesktop.DBus.Mock.AddSession c1 seat0 " +
                 std::to_string(::getuid()) + " tester true");
  }
  bool lock(bool locked) const {
    return gdbus("call --system -d org.freedesktop.login1 -o /org/freedesktop/login1/session/c1 -m "
                 "org.freedesktop.login1.Session.SetLockedHint " +
                 std::string(locked ? "true" : "false"));
  }

 private:
  static bool gdbus(const std::string& args) { return std::system(("gdbus " + args + " >/dev/null 2>&1").c_str()) == 0; }

  corvane::testing::TempDir dir_{"logind"};
  std::unique_ptr<Child> bus_;
  std::unique_ptr<Child> logind_;
  bool ready_ = false;
};

TEST(AlwaysOnScreenLock, LogindsLockHintPausesListeningWithinFiveSeconds) {
  MockLogind logind;
  ASSERT_TRUE(logind.ready());
  auto reader = corvane::platform::logind_screen_lock();
  EXPECT_FALSE(reader->locked()) << "no login session: the answer cannot be read";
  ASSERT_TRUE(logind.log_in());
  auto unlocked = reader->locked();
  ASSERT_TRUE(unlocked) << unlocked.error();
  EXPECT_FALSE(*unlocked);

  Rig rig(AlwaysOnSettings{.enabled = true, .min_speech_s = 1});
  rig.app.states().manage(reader);
  rig.mics->add({});
  auto listener = rig.listener();
  rig.run(*listener, 1'000);
  ASSERT_EQ(listener->last_status()->state, AlwaysOnState::Listening);
  ASSERT_TRUE(logind.lock(true));
  const std::uint64_t locked_at = rig.clock->now_ms();
  while (listener->last_status()->state == AlwaysOnState::Listening && rig.clock->now_ms() < locked_at + 10'000)
    rig.run(*listener, rig.clock->now_ms() + 1);
  EXPECT_EQ(listener->last_status()->reason, std::string(always_on::kScreenLocked));
  EXPECT_LE(rig.clock->now_ms() - locked_at, 5'100u);
}

class AlwaysOnLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ready());
    rig_.shared->sound_server = corvane::platform::pulse_host();
  }
  AlwaysOnState state() {
    return rig_.app.states().get<service::DetectService>()->status(0).always_on.state;
  }
  // Listening on, `file` played into the microphone, listening off.
  void listen_to(const fs::path& file) {
    rig_.store_settings(kOn);
    always_on::on_settings_changed(rig_.app);
    ASSERT_TRUE(eventually([&] { return state() == AlwaysOnState::Listening; }, std::chrono::seconds(10)));
    auto played = qarn_test::run_shell("paplay -d micfeed " + qarn_test::shell_quoted(file.string()));
    ASSERT_TRUE(played) << played.error();
    rig_.store_settings(AlwaysOnSettings{.enabled = false, .min_speech_s = 1});
    always_on::on_settings_changed(rig_.app);
    ASSERT_TRUE(eventually([&] { return !rig_.control()->ctl().running; }, std::chrono::seconds(10)));
  }

  static constexpr AlwaysOnSettings kOn{.enabled = true, .min_speech_s = 1};
  qarn_audio::testing::PulseServer server_;
  Rig rig_{kOn, [](always_on::Seams& seams) {
             const auto test_disk = seams.disk_free;
             seams = always_on::Seams::live();
             seams.disk_free = test_disk;
           }};
};

TEST_F(AlwaysOnLive, SpeechBecomesAConversationAndASecondOfItDoesNot) {
  qarn_test::Sounds sounds(rig_.dir.path());
  const fs::path talk = sounds.speak("talk", "en",
                                     "We agreed to ship the new release on Friday, after the last review of the "
                                     "installer and the notes. Anna will write to the customers on Monday morning.",
                                     "trim 0 6 pad 0.5 1");
  const fs::path word = sounds.speak("word", "en", "Okay then.", "trim 0 0.5 pad 0.5 1");
  ASSERT_TRUE(sounds.made()) << sounds.made().error();

  listen_to(talk);
  auto meetings = rig_.meetings();
  ASSERT_EQ(meetings.size(), 1u);
  EXPECT_EQ(meetings[0].source, Source::always_on);
  EXPECT_EQ(meetings[0].status, Status::processing);
  EXPECT_GT(fs::file_size(rig_.folder_of(meetings[0].id) / "mic.wav"), 44u + 32'000u * 3);
  ASSERT_TRUE(meetings[0].duration_ms);
  EXPECT_GE(*meetings[0].duration_ms, 4'000);

  listen_to(word);
  EXPECT_EQ(rig_.meetings().size(), 1u);
  std::size_t folders = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(rig_.dir.path() / "meetings")) ++folders;
  EXPECT_EQ(folders, 1u);
}

}  // namespace always_on_live_test
