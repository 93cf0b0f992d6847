#include "corvane/shell/backend_start.hpp"

#include <fmt/core.h>

namespace corvane::backend_start {

void BackendStart::succeeded() {
  std::lock_guard lock(mutex_);
  over_ = true;
  failure_.reset();
}

void BackendStart::failed(std::string why) {
  std::lock_guard lock(mutex_);
  over_ = true;
  failure_ = std::move(why);
}

std::optional<std::string> BackendStart::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

bool BackendStart::over() const {
  std::lock_guard lock(mutex_);
  return over_;
}

std::string could_not_start(std::string_view why) { return fmt::format("Orvek could not start: {}", why); }

std::string service_missing(App& app, std::string_view starting) {
  auto start = app.states().get<BackendStart>();
  if (!start || !start->over()) return std::string(starting);
  if (auto why = start->failure()) return could_not_start(*why);
  return std::string(kNotStarted);
}

}  // namespace corvane::backend_start
