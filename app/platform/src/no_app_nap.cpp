// App Nap on this desktop: Linux does not nap or throttle a program in the
// background, so there is nothing to hold off; the guard's activity is an
// empty token and the first one says so in the log.
#include <mutex>

#include "desktop_layer_parts.hpp"
#include "qarn_log/log.hpp"

namespace corvane::platform {
namespace {

class NoAppNap final : public app_nap::NapLayer {
 public:
  std::unique_ptr<app_nap::Activity> begin(std::string_view, std::uint64_t) override {
    std::call_once(said_, [] {
      qarn_log::info("corvane::platform::app_nap", "App Nap: Linux does not nap programs, so nothing is held");
    });
    return std::make_unique<app_nap::Activity>();
  }

 private:
  std::once_flag said_;
};

}  // namespace

std::shared_ptr<app_nap::NapLayer> no_app_nap() { return std::make_shared<NoAppNap>(); }

}  // namespace corvane::platform
