// The user's idle time as the updater reads it: the X server's screen-saver
// extension of a private Xvfb display, which input through XTest resets;
// without a display the time is unknown.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "corvane/platform/user_idle.hpp"
#include "file_text.hpp"
#include "pulse_server.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace corvane::testing {
namespace user_idle_test {

// An Xvfb display of its own on the first free number, which the X server
// writes into a file (-displayfd); stopped when the test ends. Like every
// display the tests start, it does not reset as its last client leaves
// (-noreset): each question is a connection of its own, and a server that
// resets between them can refuse the next.
class IdleDisplay {
 public:
  IdleDisplay() {
    const auto number_file = dir_.path() / "display";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 3, number_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24"};
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ > 0 && qarn_audio::testing::eventually(
                        [&] { return qarn_test::file_text(number_file).ends_with("\n"); }, std::chrono::seconds(20))) {
      name_ = ":" + qarn_test::file_text(number_file);
      name_.pop_back();
    }
  }
  ~IdleDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  const std::string& name() const { return name_; }

 private:
  qarn_test::TempDir dir_{"corvane-idle"};
  pid_t pid_ = -1;
  std::string name_;
};

TEST(UserIdle, GrowsWhileNobodyTouchesTheDisplayAndInputResetsIt) {
  ::unsetenv("DISPLAY");
  EXPECT_EQ(platform::x11_user_idle(), std::nullopt);

  IdleDisplay display;
  ASSERT_FALSE(display.name().empty());
  ::setenv("DISPLAY", display.name().c_str(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto before = platform::x11_user_idle();
  ASSERT_TRUE(before.has_value());
  EXPECT_GE(*before, 1.0);

  // A pointer move through XTest, as a person's input arrives.
  ASSERT_EQ(std::system("xdotool mousemove 200 100 && xdotool mousemove 10 10"), 0);
  auto after = platform::x11_user_idle();
  ::unsetenv("DISPLAY");
  ASSERT_TRUE(after.has_value());
  EXPECT_GE(*after, 0.0);
  EXPECT_LT(*after, *before);
  EXPECT_LT(*after, 1.0);
}

}  // namespace user_idle_test
}  // namespace corvane::testing
