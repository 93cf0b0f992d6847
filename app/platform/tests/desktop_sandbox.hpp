// A throw-away world for runs of the real program: home folders, a data
// folder, an output folder, and a display with a session bus of its own.
#pragma once

#include <stdlib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "file_text.hpp"
#include "temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::testing {

namespace fs = std::filesystem;
using qarn_test::file_text;

inline const fs::path kCorvane = qarn_test::binary_dir() / "bin" / "corvane";

class Sandbox {
 public:
  Sandbox() : dir_("corvane-desktop"), root_(dir_.path()) {
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    fs::create_directories(root_ / "out");
  }
  const fs::path& root() const { return root_; }
  fs::path out() const { return root_ / "out"; }
  fs::path data() const { return root_ / "library"; }

  // The environment every run gets: throw-away home folders, the data folder
  // override, no accessibility bus, and no way to the machine's own system
  // bus or sound server (a road that needs them starts private ones).
  std::string env() const {
    const std::string t = root_.string();
    return "env -i PATH=/usr/bin:/bin HOME=" + t + " XDG_CACHE_HOME=" + t + "/cache XDG_DATA_HOME=" + t +
           "/data XDG_CONFIG_HOME=" + t + "/config XDG_RUNTIME_DIR=" + t + "/run NO_AT_BRIDGE=1 CORVANE_DATA_DIR=" +
           data().string() + " DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + t + "/no-system-bus PULSE_SERVER=unix:" + t +
           "/no-sound-server ";
  }

  // Runs the command in a display (of `screen` pixels) and session bus of
  // its own.
  int run_in_session(const std::string& command, int seconds = 120,
                     const std::string& screen = "1024x600x24") const {
    return run(env() + "timeout " + std::to_string(seconds) + " " + with_display(screen) + " dbus-run-session -- " +
               command);
  }

  // The start of a command line that runs the rest in a display of its own.
  static std::string with_display(const std::string& screen = "1024x600x24") {
    return (qarn_test::source_dir() / "app" / "platform" / "tests" / "with_display.sh").string() + " " + screen;
  }

  int run(const std::string& command) const {
    const int status = std::system((command + " >>'" + (out() / "run.log").string() + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs one road of backend_session.sh with the real program; the road
  // lists what went wrong in out/problems, which must stay empty.
  void drive_road(const std::string& road, int seconds = 280) const {
    fs::remove(out() / "problems");
    fs::remove(out() / "run.log");
    static const fs::path script = qarn_test::source_dir() / "app" / "platform" / "tests" / "backend_session.sh";
    const int code = run_in_session(script.string() + " " + kCorvane.string() + " " + out().string() + " " + road,
                                    seconds);
    EXPECT_EQ(code, 0) << file_text(out() / "run.log");
    EXPECT_EQ(file_text(out() / "problems"), "") << file_text(data() / "logs" / "app.log");
  }

 private:
  qarn_test::TempDir dir_;
  const fs::path root_;
};

}  // namespace corvane::testing
