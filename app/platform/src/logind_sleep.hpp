// Sleep and wake from logind on the system bus. While the watch lives it
// holds a delay inhibitor, so the computer waits for the will-sleep handler
// before it sleeps; the inhibitor is let go once the handler returned and
// taken again on wake.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "qarn_support/result.hpp"

namespace corvane::platform {

class LogindSleepWatch {
 public:
  // The handlers run on the thread of the main loop. The error says why
  // there is no watch (no system bus, no logind, no inhibitor).
  static qarn_support::Result<std::unique_ptr<LogindSleepWatch>, std::string> start(std::function<void()> will_sleep,
                                                                            std::function<void()> woke);
  ~LogindSleepWatch();
  LogindSleepWatch(const LogindSleepWatch&) = delete;
  LogindSleepWatch& operator=(const LogindSleepWatch&) = delete;

  struct Bus;

 private:
  LogindSleepWatch() = default;
  qarn_support::Result<void, std::string> take_inhibitor();
  void release_inhibitor();
  void on_prepare_for_sleep(bool sleeping);

  std::unique_ptr<Bus> bus_;
  std::function<void()> will_sleep_;
  std::function<void()> woke_;
  int inhibitor_ = -1;
};

}  // namespace corvane::platform
