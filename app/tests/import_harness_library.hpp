// A harness library with a folder of files to import, and the shell lines
// that make those files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "harness_library.hpp"
#include "test_paths.hpp"

namespace corvane::testing {

class ImportHarnessLibrary : public HarnessLibrary {
 protected:
  void SetUp() override {
    HarnessLibrary::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(in_);
  }

  // Runs a shell line that makes a fixture.
  void make(const std::string& line) { ASSERT_EQ(std::system(line.c_str()), 0) << line; }
  std::string q(const std::filesystem::path& path) { return qarn_test::shell_quoted(path.string()); }

  // `seconds` of tone as `name` in the folder, written by ffmpeg in the
  // format its extension names (`format` overrides it).
  std::filesystem::path tone(const std::string& name, int seconds = 1, const std::string& format = {}) {
    const std::filesystem::path file = in_ / name;
    make("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
         " -ar 16000 -ac 1 " + (format.empty() ? std::string() : "-f " + format + " ") + q(file));
    return file;
  }

  // The prefix that runs cmd-harness with the fake engine program as its
  // speech engine, its state kept in the data folder.
  std::string with_fake_engine() {
    std::filesystem::create_directories(dir_.path() / "engine-state");
    const std::filesystem::path engine = dir_.path() / "engine.sh";
    put(engine, "#!/bin/sh\nexec " + q(qarn_test::from_test_program(QARN_FAKE_ENGINE)) + " --state " +
                    q(dir_.path() / "engine-state") + " \"$@\"\n");
    std::filesystem::permissions(engine, std::filesystem::perms::owner_all);
    return "env CMD_HARNESS_ENGINE=" + q(engine);
  }

  std::filesystem::path in_ = dir_.path() / "in";
};

}  // namespace corvane::testing
