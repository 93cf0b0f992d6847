// One check of the update site as the service runs it: the outcome of the
// web check turned into the status, the refusal record and what the user is
// told.
#include <fmt/format.h>

#include "corvane/updater/service.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"

namespace corvane::updater {
namespace {

using qarn_core::update::to_text;
using qarn_log::Level;

constexpr std::string_view kServiceCheckLogTarget = "corvane::updater";

struct Told {
  std::string sentence;
  bool ok = true;
  bool failure = false;
};

std::string download_page() {
  return fmt::format("https://{}{}", qarn_core::update::kUpdateHost, qarn_core::update::kDownloadPath);
}

Told told_about(const check::CheckResult& outcome, const check::Version& running) {
  return std::visit(
      [&](const auto& o) -> Told {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, check::Quiet>)
          return {"Could not reach the Orvek website. It tries again later."};
        else if constexpr (std::is_same_v<T, check::NotifyOnly>)
          return {qarn_core::update::notify_web_text(o.version)};
        else if constexpr (std::is_same_v<T, check::AfterSetup>)
          return {fmt::format("Version {} is available. It downloads after the setup guide is finished.",
                              to_text(o.version))};
        else if constexpr (std::is_same_v<T, check::BadFeed>)
          return {fmt::format("The update feed was not accepted: {}.", clause(o.text)), false, true};
        else if constexpr (std::is_same_v<T, check::UpToDate>)
          return {fmt::format("Up to date. This is version {}.", to_text(running))};
        else if constexpr (std::is_same_v<T, check::FailedBefore>)
          return {fmt::format("Version {} did not install last time, so it is skipped. Check now tries it again.",
                              to_text(o.version))};
        else if constexpr (std::is_same_v<T, check::AlreadyReady>)
          return {fmt::format("Version {} is ready.", to_text(o.version))};
        else if constexpr (std::is_same_v<T, check::Ready>)
          return {fmt::format("Version {} is ready.", to_text(o.feed.version))};
        else if constexpr (std::is_same_v<T, check::Trouble>)
          return {fmt::format("Version {} was not installed: {}.", to_text(o.version), clause(o.text)), false, true};
        else if constexpr (std::is_same_v<T, check::BadArchive>)
          return {fmt::format("Version {} was not installed: {}.", to_text(o.feed.version), clause(o.text)), false,
                  true};
        else if constexpr (std::is_same_v<T, check::RejectedBefore>)
          return {fmt::format("Version {} was not installed: {}. It is not downloaded again; Check now tries it again.",
                              to_text(o.version), clause(o.reason)),
                  false};
        else
          return {fmt::format("Version {} is available, but it cannot be installed automatically. {} Download it "
                              "from {}",
                              to_text(o.feed.version), std::string(qarn_support::trim(o.text)), o.feed.dmg_url.value_or(download_page())),
                  false};
      },
      outcome);
}

// The version a ready-like outcome names, for the held-version test.
std::optional<check::Version> ready_version_of(const check::CheckResult& outcome) {
  if (const auto* ready = std::get_if<check::Ready>(&outcome)) return ready->feed.version;
  if (const auto* already = std::get_if<check::AlreadyReady>(&outcome)) return already->version;
  return std::nullopt;
}

}  // namespace

void Updater::save_rejection(const check::CheckResult& outcome) {
  std::optional<qarn_core::update::Rejected> record;
  if (const auto* bad = std::get_if<check::BadArchive>(&outcome))
    record = qarn_core::update::Rejected{to_text(bad->feed.version), bad->feed.sha256, clause(bad->text)};
  else if (!std::holds_alternative<check::UpToDate>(outcome) && !std::holds_alternative<check::Ready>(outcome))
    return;
  auto state = qarn_core::update::UpdateState::load(state_file());
  if (state.rejected == record) return;
  if (record)
    qarn_log::log(Level::Info, kServiceCheckLogTarget,
                  "update: {} is not downloaded again by automatic checks until latest.json names another archive",
                  record->version);
  state.rejected = record;
  if (auto saved = state.save(state_file()); !saved)
    qarn_log::log(Level::Warn, kServiceCheckLogTarget, "update: cannot save {}: {}", state_file().string(),
                  saved.error().message());
}

bool Updater::check(bool asked) {
  std::lock_guard work(work_);
  std::optional<check::Version> waiting;
  {
    std::lock_guard lock(status_mutex_);
    status_.checking = true;
    if (status_.ready) waiting = status_.ready->feed.version;
  }
  const auto settings = outside_.settings().value_or(UpdaterSettings{});
  const auto state = qarn_core::update::UpdateState::load(state_file());

  check::CheckResult outcome = check::Quiet{};
  auto fetch = outside_.fetcher();
  if (!fetch) {
    qarn_log::log(Level::Warn, kServiceCheckLogTarget, "update: {}", fetch.error());
  } else {
    const check::CheckFlags flags{
        .asked = asked, .restricted = settings.work_pc_mode, .setup_done = outside_.setup_done()};
    outcome = check::check_web_as(outside_.source, **fetch, running_, state, waiting, flags, updates_folder());
  }

  if (auto* ready = std::get_if<check::Ready>(&outcome)) {
    if (outside_.settings().value_or(UpdaterSettings{}).work_pc_mode) {
      const auto version = ready->feed.version;
      qarn_log::log(Level::Info, kServiceCheckLogTarget,
                    "update: work-PC mode was switched on while {} downloaded, so the copy was deleted",
                    to_text(version));
      discard(std::move(*ready));
      outcome = check::NotifyOnly{version};
    }
  }
  save_rejection(outcome);

  auto told = told_about(outcome, running_);
  const auto offered = ready_version_of(outcome);
  std::optional<check::Version> held;
  {
    std::lock_guard lock(status_mutex_);
    held = status_.held;
  }
  if (offered && offered == held) {
    told.sentence = mac_install::approval::fill(kApprovalText, *offered);
    told.ok = false;
  }
  qarn_log::log(Level::Info, kServiceCheckLogTarget, "update check{}: {}", asked ? " (asked)" : "", told.sentence);

  std::optional<check::Ready> replaced;
  std::optional<check::Ready> dropped;
  bool notify = false;
  bool remove_updates = false;
  {
    std::lock_guard lock(status_mutex_);
    if (std::holds_alternative<check::NotifyOnly>(outcome) || std::holds_alternative<check::UpToDate>(outcome) ||
        std::holds_alternative<check::Ready>(outcome))
      status_.attention.reset();
    if (const auto* cannot = std::get_if<check::CannotInstallHere>(&outcome))
      status_.attention =
          Attention{Attention::Kind::CannotInstallHere, to_text(cannot->feed.version), cannot->feed.dmg_url};
    if (auto* ready = std::get_if<check::Ready>(&outcome)) {
      if (status_.held == ready->feed.version) {
        status_.attention =
            Attention{Attention::Kind::NeedsApproval, to_text(ready->feed.version), ready->feed.dmg_url};
      } else if (status_.held) {
        status_.held.reset();
        save_held(state_file(), std::nullopt);
      }
      replaced = std::move(status_.ready);
      status_.ready = std::move(*ready);
    } else if (std::holds_alternative<check::UpToDate>(outcome)) {
      if (status_.held) {
        status_.held.reset();
        save_held(state_file(), std::nullopt);
      }
      dropped = std::move(status_.ready);
      status_.ready.reset();
      status_.asked = false;
      remove_updates = true;
    } else if (const auto* notify_only = std::get_if<check::NotifyOnly>(&outcome)) {
      std::tie(dropped, notify) = status_.drop_for_website(notify_only->version);
    }
  }
  discard(std::move(replaced));
  if (std::holds_alternative<check::NotifyOnly>(outcome)) {
    discard(std::move(dropped));
    if (notify) {
      qarn_log::log(Level::Info, kServiceCheckLogTarget,
                    "update: {} is on the website; work-PC mode is on, so the app does not download it",
                    to_text(std::get<check::NotifyOnly>(outcome).version));
      outside_.notify(kNotificationTitle, told.sentence);
    }
  }
  if (remove_updates) {
    dropped.reset();
    remove_staged(updates_folder());
  }

  set_last(told.sentence, told.ok);
  if (told.failure) {
    report_failure(told.sentence);
  } else {
    std::lock_guard lock(status_mutex_);
    status_.last_failure.reset();
  }
  std::lock_guard lock(status_mutex_);
  status_.checking = false;
  return std::holds_alternative<check::AfterSetup>(outcome);
}

}  // namespace corvane::updater
