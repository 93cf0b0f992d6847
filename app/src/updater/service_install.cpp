// Install attempts: an update that is ready goes in only when nothing records
// or transcribes and the user is away (or asked with Install now), under the
// install barrier of the admission gate, with the install marked in the state
// file so that the next start can tell whether it came up.
#include <cmath>

#include <fmt/format.h>

#include "corvane/updater/service.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_log/log.hpp"

namespace corvane::updater {
namespace {

using qarn_core::update::Decision;
using qarn_core::update::to_text;
using qarn_core::update::Wait;
using qarn_log::Level;

constexpr std::string_view kServiceInstallLogTarget = "corvane::updater";
constexpr std::string_view kAppManagementText = "Linux did not let Orvek replace itself (a file permission refused it)";
constexpr std::string_view kApprovalNotice =
    "Orvek {version} is ready, but Linux did not let Orvek update itself. Open Settings > Updates to download it.";

std::string_view wait_phrase(Wait wait) {
  switch (wait) {
    case Wait::Recording:
      return "after the recording ends";
    case Wait::Processing:
      return "after transcription finishes";
    case Wait::UserActive:
      return "when you are away from the computer";
    case Wait::Installing:
      return "once the install in progress ends";
  }
  return "later";
}

std::string waiting_sentence(const check::Version& version, Wait wait) {
  return fmt::format("Version {} is ready. It installs {}.", to_text(version), wait_phrase(wait));
}

}  // namespace

struct Updater::Attempt {
  Tried tried = Tried::NotNow;
  std::optional<check::Ready> ready;  // kept for NotNow and an intact NeedsApproval
  check::Version version;
  std::optional<std::string> dmg_url;
  Wait wait = Wait::UserActive;
  std::string sentence;
  // Held while the program quits after an install.
  std::optional<qarn_core::pipeline::admission::InstallBarrier> barrier;
};

qarn_core::update::InstallInputs Updater::look() const {
  qarn_core::update::InstallInputs inputs;
  inputs.recording = outside_.recording();
  inputs.busy = outside_.jobs_running();
  if (auto idle = outside_.user_idle(); idle && std::isfinite(*idle) && *idle >= 0)
    inputs.idle_secs = static_cast<std::uint64_t>(*idle);
  return inputs;
}

void Updater::try_install() {
  std::lock_guard work(work_);
  check::Version version;
  bool asked = false;
  bool held = false;
  {
    std::lock_guard lock(status_mutex_);
    if (!status_.ready) return;
    version = status_.ready->feed.version;
    asked = status_.asked;
    held = status_.held == version;
  }
  const auto settings = outside_.settings();
  if (settings) {
    if (drop_web_copy_and_tell(settings->work_pc_mode)) return;
    if (!settings->auto_update && !asked) return;
    if (!asked && held) return;
  } else {
    if (drop_web_copy_and_tell(true)) return;
    if (!asked) return;
  }
  const bool restricted = settings && settings->work_pc_mode;

  auto inputs = look();
  auto decision = qarn_core::update::install_decision(inputs, asked, restricted);
  if (decision.kind == Decision::Kind::Wait) {
    auto sentence = waiting_sentence(version, decision.wait);
    bool changed = false;
    {
      std::lock_guard lock(status_mutex_);
      changed = status_.last_check != sentence;
    }
    if (changed) {
      qarn_log::log(Level::Info, kServiceInstallLogTarget, "update: waiting ({}): recording {}, jobs {}, idle {} s",
                    qarn_core::update::debug_name(decision.wait), inputs.recording, inputs.busy, inputs.idle_secs);
      set_last(std::move(sentence), true);
    }
    return;
  }
  if (decision.kind != Decision::Kind::Install) return;
  outside_.sleep(std::chrono::seconds(2));
  inputs = look();
  decision = qarn_core::update::install_decision(inputs, asked, restricted);
  if (decision.kind != Decision::Kind::Install) {
    qarn_log::log(Level::Info, kServiceInstallLogTarget, "update: second look says wait ({}): recording {}, jobs {}, idle {} s",
                  qarn_core::update::debug_name(decision.wait), inputs.recording, inputs.busy, inputs.idle_secs);
    return;
  }

  std::optional<check::Ready> ready;
  {
    std::lock_guard lock(status_mutex_);
    ready = std::move(status_.ready);
    status_.ready.reset();
  }
  if (!ready) return;
  const auto now = outside_.settings();
  if (!now || now->work_pc_mode) {
    std::lock_guard lock(status_mutex_);
    status_.ready = std::move(ready);
    return;
  }
  act_on(install_ready(std::move(*ready), *now));
}

Updater::Attempt Updater::install_ready(check::Ready ready, const UpdaterSettings&) {
  Attempt attempt{.version = ready.feed.version, .dmg_url = ready.feed.dmg_url};
  auto gate = qarn_core::pipeline::admission::global();
  auto barrier = gate->enter_install();
  if (!barrier) {
    attempt.wait = barrier.error() == qarn_core::pipeline::admission::InstallRefusal::AlreadyInstalling
                       ? Wait::Installing
                       : Wait::Processing;
    attempt.ready = std::move(ready);
    return attempt;
  }
  if (outside_.recording()) {
    attempt.wait = Wait::Recording;
    attempt.ready = std::move(ready);
    return attempt;
  }
  const auto version_text = to_text(attempt.version);
  const auto folder = ready.app.parent_path();

  auto state = qarn_core::update::UpdateState::load(state_file());
  state.installing = qarn_core::update::Installing{to_text(running_), version_text};
  if (auto saved = state.save(state_file()); !saved) {
    qarn_log::log(Level::Error, kServiceInstallLogTarget, "update: cannot save {}: {}", state_file().string(),
                  saved.error().message());
    discard(std::move(ready));
    remove_staged(folder);
    attempt.tried = Tried::Failed;
    attempt.sentence = fmt::format("Version {} was not installed: the update state could not be saved.", version_text);
    return attempt;
  }
  set_last(fmt::format("Installing version {}. The app restarts.", version_text), true);
  qarn_log::log(Level::Info, kServiceInstallLogTarget, "update: putting {} ({}) in place of the running app",
                ready.app.string(), version_text);
  auto installed = outside_.install(ready.app, attempt.version);
  if (installed) {
    attempt.tried = Tried::Installed;
    attempt.barrier = std::move(*barrier);
    return attempt;
  }
  qarn_log::log(Level::Error, kServiceInstallLogTarget, "update: {}", installed.error().text());
  auto cleared = qarn_core::update::UpdateState::load(state_file());
  cleared.installing.reset();
  if (auto saved = cleared.save(state_file()); !saved)
    qarn_log::log(Level::Error, kServiceInstallLogTarget, "update: cannot clear the install mark: {}",
                  saved.error().message());
  if (const auto* refused = std::get_if<sys::LaunchError::AppManagement>(&installed.error().value)) {
    if (refused->staged_intact) {
      attempt.ready = std::move(ready);
    } else {
      discard(std::move(ready));
      remove_staged(folder);
    }
    attempt.tried = Tried::NeedsApproval;
    return attempt;
  }
  discard(std::move(ready));
  remove_staged(folder);
  attempt.tried = Tried::Failed;
  attempt.sentence = fmt::format("Version {} was not installed: {}.", version_text, installed.error().text());
  return attempt;
}

void Updater::act_on(Attempt attempt) {
  const auto version_text = to_text(attempt.version);
  switch (attempt.tried) {
    case Tried::Installed:
      // The barrier stays taken while the program quits; the after-update
      // helper opens the new version.
      quitting_ = std::move(attempt.barrier);
      outside_.quit();
      return;
    case Tried::NotNow: {
      {
        std::lock_guard lock(status_mutex_);
        status_.ready = std::move(attempt.ready);
      }
      set_last(waiting_sentence(attempt.version, attempt.wait), true);
      return;
    }
    case Tried::Failed: {
      bool unheld = false;
      {
        std::lock_guard lock(status_mutex_);
        status_.asked = false;
        status_.attention.reset();
        if (status_.held == attempt.version) {
          status_.held.reset();
          unheld = true;
        }
      }
      if (unheld) {
        qarn_log::log(Level::Info, kServiceInstallLogTarget,
                      "update: {} is no longer held for Linux's OK: the install got past the file permission that "
                      "refused it and failed for another reason",
                      version_text);
        save_held(state_file(), std::nullopt);
      }
      set_last(attempt.sentence, false);
      report_failure(attempt.sentence);
      return;
    }
    case Tried::NeedsApproval: {
      bool newly_held = false;
      {
        std::lock_guard lock(status_mutex_);
        status_.asked = false;
        if (attempt.ready) status_.ready = std::move(attempt.ready);
        status_.attention = Attention{Attention::Kind::NeedsApproval, version_text, attempt.dmg_url};
        newly_held = status_.held != attempt.version;
        status_.held = attempt.version;
      }
      if (newly_held) save_held(state_file(), attempt.version);
      qarn_log::log(Level::Warn, kServiceInstallLogTarget, "update: {} waits for the person's OK: {}", version_text,
                    kAppManagementText);
      set_last(mac_install::approval::fill(kApprovalText, attempt.version), false);
      if (newly_held) {
        const auto notice = mac_install::approval::fill(kApprovalNotice, attempt.version);
        outside_.notify(kNotificationTitle, notice);
        outside_.emit_error(notice);
      }
      return;
    }
  }
}

}  // namespace corvane::updater
