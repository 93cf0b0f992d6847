// Where the back end's start stands, for the page's commands that arrive
// before, or without, the service they need. Program entry registers it
// before any window; the back-end start says how it ended. A command whose
// service is missing answers a sentence a person can act on, never the
// bridge's own words.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/shell/app.hpp"

namespace corvane::backend_start {

inline constexpr std::string_view kStillStarting = "The app is still starting. Try again in a moment.";
inline constexpr std::string_view kNotStarted = "This part of Orvek did not start. Quit and reopen Orvek to try again.";

// Safe from any thread. A start run again after it failed ends as the last
// run did.
class BackendStart {
 public:
  void succeeded();
  void failed(std::string why);

  // Why the start failed, once it has.
  std::optional<std::string> failure() const;
  bool over() const;

 private:
  mutable std::mutex mutex_;
  bool over_ = false;
  std::optional<std::string> failure_;
};

// "Orvek could not start: {why}" once the start failed.
std::string could_not_start(std::string_view why);

// What a command answers when the service it needs is not there: why the
// start failed; `starting` while the start runs (or in a program that has no
// start, such as the command harness); `kNotStarted` after a start that
// succeeded without that service.
std::string service_missing(App& app, std::string_view starting = kStillStarting);

}  // namespace corvane::backend_start
