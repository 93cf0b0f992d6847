// Fake desktop programs for the tests of the settings openers: a folder the
// test makes (or puts first on) PATH, holding programs that each note their
// name and arguments as one line of a shared notes file and exit. The
// settings program is started without being waited for, so reading the notes
// waits until the expected lines are there.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace qarn_test {

class FakePrograms {
 public:
  // Adds a program called `name`.
  void add(std::string_view name) const {
    const auto program = dir_.path() / name;
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"${0##*/} $*\" >> '" << notes().string() << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }

  const std::filesystem::path& folder() const { return dir_.path(); }

  // The lines noted so far, after waiting up to 10 s for at least `count`.
  std::vector<std::string> noted(std::size_t count) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      auto lines = read_notes();
      if (lines.size() >= count || std::chrono::steady_clock::now() > until) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  std::filesystem::path notes() const { return dir_.path() / "noted.txt"; }
  std::vector<std::string> read_notes() const {
    std::vector<std::string> lines;
    std::ifstream in(notes());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempDir dir_{"qarn-fake-programs"};
};

}  // namespace qarn_test
