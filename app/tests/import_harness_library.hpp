// A harness library with a folder of files to import, and the shell lines
// that make those files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "harness_library.hpp"

namespace corvane::testing {

class ImportHarnessLibrary : public HarnessLibrary {
 protected:
  void SetUp() override {
    HarnessLibrary::SetUp();
    std::filesystem::create_directories(in_);
  }

  // Runs a shell line that makes a fixture.
  void make(const std::string& line) { ASSERT_EQ(std::system(line.c_str()), 0) << line; }
  std::string q(const std::filesystem::path& path) { return shell_quoted(path.string()); }

  // `seconds` of tone as `name` in the folder, written by ffmpeg in the
  // format its extension names (`format` overrides it).
  std::filesystem::path tone(const std::string& name, int seconds = 1, const std::string& format = {}) {
    const std::filesystem::path file = in_ / name;
    make("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
         " -ar 16000 -ac 1 " + (format.empty() ? std::string() : "-f " + format + " ") + q(file));
    return file;
  }

  std::filesystem::path in_ = dir_.path() / "in";
};

}  // namespace corvane::testing
