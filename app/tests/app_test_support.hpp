// Helpers shared by the desktop program's tests: the shared throw-away
// folder, a log that keeps its lines in memory, and an application handle that
// records the events it is asked to broadcast.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/shell/app.hpp"
#include "file_text.hpp"
#include "qarn_log/log.hpp"
#include "temp_dir.hpp"

namespace corvane::testing {

using qarn_test::file_text;
using qarn_test::TempDir;

inline void put(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Keeps every record as "LEVEL target: message". The logger is the
// process's one, installed on first use; each test sees only the lines
// logged since it started, so a program run whole or repeated reads no
// earlier test's lines.
class MemoryLog final : public qarn_log::Logger {
 public:
  static MemoryLog& install() {
    static MemoryLog* log = [] {
      auto owned = std::make_unique<MemoryLog>();
      MemoryLog* raw = owned.get();
      // A refused logger is freed with its refusal: the tests then read one
      // that hears nothing, and say why.
      if (auto set = qarn_log::set_logger(std::move(owned)); !set) {
        ADD_FAILURE() << "the test log could not be installed: " << set.error();
        return new MemoryLog();
      }
      qarn_log::set_max_level(qarn_log::LevelFilter::Debug);
      ::testing::UnitTest::GetInstance()->listeners().Append(new ClearedEachTest(*raw));
      return raw;
    }();
    return *log;
  }
  bool enabled(const qarn_log::Metadata&) const override { return true; }
  void log(const qarn_log::Record& record) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(qarn_log::level_name(record.level)) + " " + std::string(record.target) + ": " +
                     std::string(record.message));
  }
  void flush() override {}
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Lines that contain `part`.
  std::vector<std::string> matching(std::string_view part) const {
    std::vector<std::string> out;
    for (auto& line : lines())
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }

 private:
  // Owned by GoogleTest once appended to its listeners.
  class ClearedEachTest final : public ::testing::EmptyTestEventListener {
   public:
    explicit ClearedEachTest(MemoryLog& log) : log_(log) {}
    void OnTestStart(const ::testing::TestInfo&) override {
      std::lock_guard lock(log_.mutex_);
      log_.lines_.clear();
    }

   private:
    MemoryLog& log_;
  };

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class RecordingApp final : public App {
 public:
  // The states end while the app their work was given is still whole.
  ~RecordingApp() override { states().clear(); }
  qarn_support::Result<void, std::string> emit(std::string_view event, std::string_view payload) override {
    std::lock_guard lock(mutex_);
    if (refuse_) return std::unexpected(std::string("no window"));
    events_.emplace_back(event, payload);
    return {};
  }
  void show_main_window() override { ++shown_; }
  bool main_window_in_view() const override { return in_view_; }
  // There is no main loop: work meant for it runs at once.
  void run_on_main_thread(std::function<void()> work) override { work(); }
  void let_windows_run() override { ++windows_ran_; }
  void exit(int code) override { exit_code_ = code; }
  qarn_support::Result<void, std::string> on_sigterm(std::function<void()> handler) override {
    std::lock_guard lock(mutex_);
    sigterm_ = std::move(handler);
    return {};
  }
  bool watch_sleep(std::function<void()> will_sleep, std::function<void()> woke) override {
    std::lock_guard lock(mutex_);
    will_sleep_ = std::move(will_sleep);
    woke_ = std::move(woke);
    return sleep_watch_works_;
  }

  int shown() const { return shown_; }
  // How many turns the windows were given.
  int windows_ran() const { return windows_ran_; }
  // The code `exit` was asked for; -1 before.
  int exit_code() const { return exit_code_; }
  void deliver_sigterm() { take(sigterm_)(); }
  void go_to_sleep() { take(will_sleep_)(); }
  void wake() { take(woke_)(); }
  void break_sleep_watch() { sleep_watch_works_ = false; }
  void refuse_broadcasts() { refuse_ = true; }
  void set_main_window_in_view(bool in_view) { in_view_ = in_view; }
  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::function<void()> take(const std::function<void()>& handler) const {
    std::lock_guard lock(mutex_);
    return handler ? handler : [] {};
  }

  mutable std::mutex mutex_;
  bool refuse_ = false;
  bool sleep_watch_works_ = true;
  std::atomic<int> shown_{0};
  std::atomic<int> windows_ran_{0};
  std::atomic<bool> in_view_{false};
  std::atomic<int> exit_code_{-1};
  std::function<void()> sigterm_;
  std::function<void()> will_sleep_;
  std::function<void()> woke_;
  std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace corvane::testing
