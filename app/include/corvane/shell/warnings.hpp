// Start-up warnings: user-facing sentences about services that did not come
// up (a hot key that could not be registered, a missing sleep watch, a change
// poller without a database, the outcome of the last update). Program entry
// registers one empty list before any window exists; services add to it
// during and after the start, and the front end fetches it at any time with
// the command `startup_warnings`. Nothing is ever removed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::warnings {

// A shared handle: copies refer to the same list. Safe from any thread.
class StartupWarnings {
 public:
  StartupWarnings();

  // Appends the text unless an equal text (byte for byte) is already listed.
  void push(std::string_view text) const;

  struct List;

 private:
  friend std::vector<std::string> startup_warnings(const StartupWarnings& warnings);
  std::shared_ptr<List> list_;
};

// The texts in the order they were first added.
std::vector<std::string> startup_warnings(const StartupWarnings& warnings);

}  // namespace corvane::warnings
