// Speech and silence made with espeak-ng and sox, for tests that need real
// spoken audio, and the shell runner the fixture makers share.
//
// Every maker says whether it made its files, and when not, why: the failing
// command with its status and error output. A test stops on that with
// ASSERT_TRUE(made) << made.error() instead of going on with files that are
// not there.
#pragma once

#include <sys/wait.h>

#include <fmt/core.h>

#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "shell_quote.hpp"

namespace qarn_test {

namespace fs = std::filesystem;

// Nothing when it was made, else why not.
using Made = std::expected<void, std::string>;

// Runs `command` with /bin/sh. Its standard output is dropped; its error
// output goes into the failure.
[[nodiscard]] inline Made run_shell(const std::string& command) {
  std::FILE* pipe = ::popen(("(" + command + ") 2>&1 >/dev/null").c_str(), "r");
  if (!pipe) return std::unexpected(fmt::format("cannot start: {}", command));
  std::string err;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) err.append(buf, n);
  const int status = ::pclose(pipe);
  if (status == 0) return {};
  const std::string how = status == -1          ? "could not be waited for"
                          : WIFEXITED(status)   ? fmt::format("exited with status {}", WEXITSTATUS(status))
                          : WIFSIGNALED(status) ? fmt::format("was killed by signal {}", WTERMSIG(status))
                                                : fmt::format("ended with wait status {}", status);
  return std::unexpected(fmt::format("{} {}: {}", command, how, err));
}

// 16 kHz mono 16-bit WAVs of speech and silence in one folder, made without
// dither so that runs repeat exactly. The first command that fails is kept
// and later ones are skipped: a test makes all its audio, then stops on
// made().
class Sounds {
 public:
  explicit Sounds(fs::path dir) : dir_(std::move(dir)) {}

  // `text` spoken in `voice`, then the sox `effects` (such as "pad 1 1").
  fs::path speak(const std::string& name, const std::string& voice, const std::string& text,
                 const std::string& effects = "") {
    const fs::path raw = dir_ / (name + ".raw.wav");
    const fs::path out = dir_ / (name + ".wav");
    run(fmt::format("espeak-ng -v {} -s 150 -w {} {} && sox -D {} -r 16000 -c 1 -b 16 {} {} && rm -f {}", voice,
                    shell_quoted(raw), shell_quoted(text), shell_quoted(raw), shell_quoted(out), effects,
                    shell_quoted(raw)));
    return out;
  }

  fs::path silence(const std::string& name, double seconds) {
    const fs::path out = dir_ / (name + ".wav");
    run(fmt::format("sox -n -r 16000 -c 1 -b 16 {} trim 0 {}", shell_quoted(out), seconds));
    return out;
  }

  // The parts one after another.
  fs::path join(const std::string& name, const std::vector<fs::path>& parts) {
    const fs::path out = dir_ / (name + ".wav");
    std::string command = "sox -D";
    for (const auto& p : parts) command += " " + shell_quoted(p);
    run(command + " " + shell_quoted(out));
    return out;
  }

  const Made& made() const { return made_; }

 private:
  void run(const std::string& command) {
    if (made_) made_ = run_shell(command);
  }

  fs::path dir_;
  Made made_;
};

}  // namespace qarn_test
