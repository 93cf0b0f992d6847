// A private PulseAudio server for the live-capture tests: a null sink "sys"
// (description SystemOut) as the computer's output, and a null sink "micfeed"
// remapped as the source "mic" (TestMic) as the microphone. It listens only
// on a unix socket in a temporary folder, which the process's PULSE_SERVER
// points at; the destructor stops the server and reaps it.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio_fixtures.hpp"
#include "audio_test_support.hpp"

extern char** environ;

namespace qarn_audio::testing {

// A child process, stopped and reaped when the handle goes.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (::posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Polls `done` every 50 ms for up to `limit`.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

class PulseServer {
 public:
  // `devices` false starts a server without any sink or source.
  explicit PulseServer(bool devices = true) {
    std::filesystem::create_directories(dir_ / "run");
    std::filesystem::create_directories(dir_ / "state");
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
    socket_ = (dir_ / "pulse.sock").string();
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "home/.config").c_str(), 1);
    ::setenv("PULSE_RUNTIME_PATH", (dir_ / "run").c_str(), 1);
    ::setenv("PULSE_STATE_PATH", (dir_ / "state").c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DISPLAY");
    std::ofstream pa(dir_ / "test.pa");
    pa << "load-module module-native-protocol-unix socket=" << socket_ << " auth-anonymous=1\n";
    if (devices) {
      pa << "load-module module-null-sink sink_name=sys sink_properties=device.description=SystemOut rate=48000 "
            "channels=2\n"
            "load-module module-null-sink sink_name=micfeed sink_properties=device.description=MicFeed rate=48000 "
            "channels=1\n"
            "load-module module-remap-source source_name=mic master=micfeed.monitor "
            "source_properties=device.description=TestMic channels=1\n"
            "set-default-sink sys\nset-default-source mic\n";
    }
    pa.close();
    server_ = std::make_unique<Child>(std::vector<std::string>{
        "pulseaudio", "-n", "-F", (dir_ / "test.pa").string(), "--daemonize=no", "--exit-idle-time=-1",
        "--use-pid-file=no", "--disallow-exit=no", "--enable-memfd=no", "--log-target=stderr",
        "--log-level=error"});
    ready_ = eventually([] { return pactl("info"); }, std::chrono::seconds(5));
  }

  ~PulseServer() { server_.reset(); }

  bool ready() const { return ready_; }
  const TempDir& dir() const { return dir_; }

  // Runs pactl against this server; true when it succeeded.
  static bool pactl(const std::string& args) { return std::system(("pactl " + args + " >/dev/null 2>&1").c_str()) == 0; }

  // Plays a sox-made tone of `hz` into `sink` until the returned child goes.
  std::unique_ptr<Child> play(const std::string& sink, int hz, int seconds, int channels) {
    auto file = dir_ / ("tone" + std::to_string(hz) + ".wav");
    run_tool("sox -n -r 48000 -c " + std::to_string(channels) + " -b 16 " + quoted(file) + " synth " +
             std::to_string(seconds) + " sine " + std::to_string(hz) + " vol 0.5");
    return std::make_unique<Child>(std::vector<std::string>{"paplay", "-d", sink, file.string()});
  }

 private:
  TempDir dir_;
  std::string socket_;
  std::unique_ptr<Child> server_;
  bool ready_ = false;
};

}  // namespace qarn_audio::testing
