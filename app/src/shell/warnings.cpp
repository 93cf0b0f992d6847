// Start-up warnings: the sentences about services that did not come up, kept for the page.
#include "corvane/shell/warnings.hpp"

#include <algorithm>
#include <mutex>

namespace corvane::warnings {

struct StartupWarnings::List {
  std::mutex mutex;
  std::vector<std::string> texts;
};

StartupWarnings::StartupWarnings() : list_(std::make_shared<List>()) {}

void StartupWarnings::push(std::string_view text) const {
  std::lock_guard lock(list_->mutex);
  if (std::ranges::find(list_->texts, text) != list_->texts.end()) return;
  list_->texts.emplace_back(text);
}

std::vector<std::string> startup_warnings(const StartupWarnings& warnings) {
  std::lock_guard lock(warnings.list_->mutex);
  return warnings.list_->texts;
}

}  // namespace corvane::warnings
