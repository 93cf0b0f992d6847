// What the updater does at each start and when its automatic checks are due.
#include <fmt/format.h>

#include "corvane/updater/service.hpp"
#include "qarn_log/log.hpp"

namespace corvane::updater {
namespace {

using qarn_log::Level;

constexpr std::string_view kSettleLogTarget = "corvane::updater";

void save_or_warn(const qarn_core::update::UpdateState& state, const std::filesystem::path& path) {
  if (auto saved = state.save(path); !saved)
    qarn_log::log(Level::Warn, kSettleLogTarget, "update: cannot save {}: {}", path.string(),
                  saved.error().message());
}

}  // namespace

void Updater::settle_at_start() {
  auto state = qarn_core::update::UpdateState::load(state_file());
  if (auto outcome = state.settle_after_start(running_)) {
    save_or_warn(state, state_file());
    if (outcome->kind == qarn_core::update::Outcome::Kind::Updated) {
      qarn_log::log(Level::Info, kSettleLogTarget, "update: now running {}", outcome->version);
      outside_.notify(kNotificationTitle, fmt::format("Updated to {}", outcome->version));
    } else {
      const auto sentence = fmt::format(
          "The update to {} did not install, so this is still version {}. It will not be tried again on its own; use "
          "Check now in Settings.",
          outcome->version, qarn_core::update::to_text(running_));
      qarn_log::log(Level::Warn, kSettleLogTarget, "update: {}", sentence);
      outside_.warn_at_start(sentence);
    }
  }
  auto again = qarn_core::update::UpdateState::load(state_file());
  if (again.forget_installed(running_)) save_or_warn(again, state_file());
  if (auto held = again.held_version()) {
    qarn_log::log(Level::Info, kSettleLogTarget, "update: {} waits for Linux's OK; only Install now installs it",
                  qarn_core::update::to_text(*held));
    std::lock_guard lock(status_mutex_);
    status_.held = *held;
  }
  remove_staged(updates_folder());
}

void CheckSchedule::tick(std::int64_t now_ms, bool auto_update, const std::function<bool()>& check) {
  if (!auto_update || now_ms < due_ms_) return;
  const bool soon = check();
  due_ms_ = now_ms + std::chrono::duration_cast<std::chrono::milliseconds>(soon ? kSoon : kLater).count();
}

}  // namespace corvane::updater
