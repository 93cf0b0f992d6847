// What the probes that script the real window layer share: one printed line
// per step, a last line saying PASS or FAIL (the exit code is 0 only for
// PASS), work run on the main thread and waited for, and the window layer
// started without a back end, with the scenarios on a thread of their own.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "corvane/platform/desktop.hpp"

namespace corvane::probe {

class Steps {
 public:
  explicit Steps(std::string name) : name_(std::move(name)) {}

  void step(bool ok, const std::string& what) {
    std::printf("%s: %s: %s\n", name_.c_str(), ok ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok) failed_ = true;
  }

  // Ends the process with the verdict.
  [[noreturn]] void finish() const {
    std::printf("%s: %s\n", name_.c_str(), failed_ ? "FAIL" : "PASS");
    std::fflush(stdout);
    std::_Exit(failed_ ? 1 : 0);
  }

 private:
  std::string name_;
  bool failed_ = false;
};

// Runs `work` on the main thread and waits for its value.
template <class T>
T on_main(App& app, std::function<T()> work) {
  std::promise<T> done;
  app.run_on_main_thread([&] { done.set_value(work()); });
  return done.get_future().get();
}

// Runs the window layer with an empty page and no back end; `scenarios`
// runs on its own thread once the main window exists and ends the process.
// A run that takes a minute fails.
inline int run_window_layer(int argc, char** argv, const std::string& application_id, const std::string& name,
                            std::function<void(App&)> scenarios) {
  static corvane::platform::DesktopConfig config;
  static std::function<void(App&)> scripted;
  scripted = std::move(scenarios);
  config.application_id = application_id;
  config.title = name;
  config.width = 700;
  config.height = 400;
  config.min_width = 400;
  config.min_height = 300;
  config.assets = [](std::string_view) -> const corvane::platform::Asset* { return nullptr; };
  config.first_launch = [](App& app, const Launch&) {
    std::thread([&app] { scripted(app); }).detach();
  };
  std::thread([name] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::printf("%s: FAIL the run took too long\n", name.c_str());
    std::fflush(stdout);
    std::_Exit(1);
  }).detach();
  return corvane::platform::run_desktop(argc, argv, config);
}

}  // namespace corvane::probe
