// The swap of a staged update into the running app's place, with its
// rollback: every failure either puts the old app back or says where it is.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "corvane/updater/install.hpp"
#include "corvane/updater/mac.hpp"
#include "corvane/updater/mac_install.hpp"
#include "qarn_core/update/feed.hpp"
#include "qarn_log/log.hpp"
#include "updater/detached_start.hpp"

namespace corvane::updater::mac_install {
namespace {

namespace fs = std::filesystem;
using qarn_log::Level;
using sys::LaunchError;

constexpr std::string_view kInstallLogTarget = "corvane::updater";

LaunchError other(std::string text) { return LaunchError{LaunchError::Other{std::move(text)}}; }

bool cannot_swap_in_one_step(std::error_code error) {
  return error.category() == std::generic_category() &&
         (error.value() == EINVAL || error.value() == ENOTSUP || error.value() == EOPNOTSUPP);
}

std::error_code rename_entry(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

std::optional<std::string> start_after_update(const fs::path& program, pid_t pid) {
  return start_detached(program, {std::string(kAfterUpdate), std::to_string(pid)});
}

// One install: the paths beside the bundle and how the staged bundle was taken.
class Swap {
 public:
  Swap(const InstallSystem& system, fs::path bundle, fs::path parent, fs::path staged)
      : system_(system),
        bundle_(std::move(bundle)),
        parent_(std::move(parent)),
        staged_(std::move(staged)),
        new_(sibling(bundle_, kNewSuffix)),
        backup_(sibling(bundle_, kBackupSuffix)) {}

  qarn_support::Result<void, LaunchError> run(const qarn_core::update::Version& version);

 private:
  // EPERM although the folder is writable: a file permission beyond the
  // folder's write bit refused the swap (its sticky bit with the app owned by
  // another account, or an immutable app), which the person can change.
  LaunchError error_maker(std::error_code error, bool staged_intact, std::string_view clause) const {
    if (error == std::errc::operation_not_permitted && system_.writable(parent_))
      return LaunchError{LaunchError::AppManagement{error, staged_intact}};
    return other(fmt::format("{} ({})", clause, error.message()));
  }

  // Returns the staged bundle to its version folder when it was moved;
  // whether the staged update is still intact.
  bool undo() {
    if (!moved_) {
      remove_logged(new_);
      return true;
    }
    if (auto failed = system_.rename(new_, staged_)) {
      qarn_log::log(Level::Warn, kInstallLogTarget, "update: cannot move {} back to {}: {}", new_.string(),
                    staged_.string(), failed.message());
      remove_logged(new_);
      return false;
    }
    return true;
  }

  std::optional<LaunchError> take_staged();
  std::optional<LaunchError> put_in_place(fs::path& old_place);
  std::string put_old_back(const fs::path& old_place);

  const InstallSystem& system_;
  fs::path bundle_, parent_, staged_, new_, backup_;
  bool moved_ = false;
};

std::optional<LaunchError> Swap::take_staged() {
  for (const auto& path : {new_, backup_}) {
    if (auto removed = remove_any(path); !removed)
      return error_maker(removed.error(), true, fmt::format("{} could not be removed", path.string()));
  }
  auto failed = system_.rename(staged_, new_);
  if (!failed) {
    moved_ = true;
    return std::nullopt;
  }
  if (failed != std::errc::cross_device_link)
    return error_maker(failed, true, "the new version could not be moved beside the app");
  std::error_code copy_error;
  struct stat info {};
  if (::lstat(staged_.c_str(), &info) != 0)
    copy_error = {errno, std::generic_category()};
  else if (!S_ISDIR(info.st_mode))
    copy_error = std::make_error_code(std::errc::not_a_directory);
  else if (::mkdir(new_.c_str(), 0777) != 0)
    copy_error = {errno, std::generic_category()};
  else if (auto copied = copy_entries(staged_, new_))
    copy_error = copied;
  else if (::chmod(new_.c_str(), info.st_mode & 0777) != 0)
    copy_error = {errno, std::generic_category()};
  if (!copy_error) return std::nullopt;
  remove_logged(new_);
  return error_maker(copy_error, true, "the new version could not be copied beside the app");
}

std::optional<LaunchError> Swap::put_in_place(fs::path& old_place) {
  auto swapped = system_.exchange(new_, bundle_);
  if (!swapped) {
    qarn_log::log(Level::Info, kInstallLogTarget, "update: swapped the new version in at {} in one step",
                  bundle_.string());
    if (auto failed = system_.rename(new_, backup_)) {
      qarn_log::log(Level::Warn, kInstallLogTarget, "update: the old app stays at {} ({})", new_.string(),
                    failed.message());
      old_place = new_;
    } else {
      old_place = backup_;
    }
    return std::nullopt;
  }
  if (!cannot_swap_in_one_step(swapped)) {
    const bool intact = undo();
    return error_maker(swapped, intact, "the new version could not be put in place");
  }
  qarn_log::log(Level::Info, kInstallLogTarget, "update: {} cannot swap two folders in one step ({}); renaming in two steps",
                parent_.string(), swapped.message());
  if (auto failed = system_.rename(bundle_, backup_)) {
    const bool intact = undo();
    return error_maker(failed, intact, "the running app could not be moved aside");
  }
  auto first = system_.rename(new_, bundle_);
  if (!first) {
    old_place = backup_;
    return std::nullopt;
  }
  if (auto second = system_.rename(backup_, bundle_)) {
    qarn_log::log(Level::Error, kInstallLogTarget, "update: the app could not be moved back from {} to {}: {}",
                  backup_.string(), bundle_.string(), second.message());
    undo();
    return other(fmt::format(
        "the new version could not be put in place ({}), and the app could not be moved back ({}). It is at {}",
        first.message(), second.message(), backup_.string()));
  }
  const bool intact = undo();
  return error_maker(first, intact, "the new version could not be put in place");
}

// Puts the old app back after the new program could not be started; the
// restore error, or empty when the old app is back.
std::string Swap::put_old_back(const fs::path& old_place) {
  auto swapped = system_.exchange(old_place, bundle_);
  if (!swapped) {
    qarn_log::log(Level::Info, kInstallLogTarget, "update: the old app is back at {}", bundle_.string());
    remove_logged(old_place);
    return {};
  }
  if (!cannot_swap_in_one_step(swapped)) return fmt::format("the app could not be moved back ({})", swapped.message());
  const auto temp = new_;
  if (old_place == temp) return fmt::format("the app could not be moved back (the old one is at {})", temp.string());
  remove_logged(temp);
  if (auto failed = system_.rename(bundle_, temp))
    return fmt::format("the new version could not be moved back out ({})", failed.message());
  auto third = system_.rename(old_place, bundle_);
  if (!third) {
    remove_logged(temp);
    return {};
  }
  if (auto fourth = system_.rename(temp, bundle_))
    qarn_log::log(Level::Error, kInstallLogTarget, "update: no app at {}: the old one is at {} ({}), the new one at {} ({})",
                  bundle_.string(), old_place.string(), third.message(), temp.string(), fourth.message());
  return fmt::format("the app could not be moved back ({})", third.message());
}

qarn_support::Result<void, LaunchError> Swap::run(const qarn_core::update::Version& version) {
  if (auto failed = take_staged()) return std::unexpected(std::move(*failed));
  if (auto fault = system_.check(new_, version)) {
    undo();
    return std::unexpected(other(std::move(*fault)));
  }
  fs::path old_place;
  if (auto failed = put_in_place(old_place)) return std::unexpected(std::move(*failed));
  qarn_log::log(Level::Info, kInstallLogTarget, "update: {} is in place at {}; the old app is at {} until the next start",
                qarn_core::update::to_text(version), bundle_.string(), old_place.string());

  auto program = mac::bundle_program(bundle_);
  std::optional<std::string> start_failure;
  if (!program)
    start_failure = program.error();
  else
    start_failure = system_.start(*program, system_.pid);
  if (!start_failure) return {};
  const auto start_error = fmt::format("the new version could not be started ({})", *start_failure);
  const auto restore_error = put_old_back(old_place);
  if (restore_error.empty()) return std::unexpected(other(start_error));
  return std::unexpected(other(fmt::format("{}, and {}", start_error, restore_error)));
}

// Where the running program is, for the sentence of an app that cannot
// replace itself.
std::string running_place() {
  std::error_code error;
  const auto program = fs::canonical("/proc/self/exe", error);
  if (error) return "an unknown place";
  if (auto bundle = mac::bundle_of(program)) return bundle->string();
  return program.string();
}

}  // namespace

InstallSystem InstallSystem::real() {
  return InstallSystem{
      .running_bundle = [] { return mac::running_bundle(); },
      .rename = rename_entry,
      .exchange = [](const fs::path& a, const fs::path& b) { return mac_install::exchange(a, b); },
      .writable = [](const fs::path& path) { return mac::writable(path); },
      .check =
          [](const fs::path& bundle, const qarn_core::update::Version& version) -> std::optional<std::string> {
        auto checked = mac::check_bundle(bundle, version);
        if (!checked) return checked.error().text;
        return std::nullopt;
      },
      .start = start_after_update,
      .pid = ::getpid(),
  };
}

qarn_support::Result<void, LaunchError> install(const fs::path& staged, const qarn_core::update::Version& version) {
  return install(staged, version, InstallSystem::real());
}

qarn_support::Result<void, LaunchError> install(const fs::path& staged, const qarn_core::update::Version& version,
                                                const InstallSystem& system) {
  auto bundle = system.running_bundle();
  if (!bundle) {
    qarn_log::log(Level::Warn, kInstallLogTarget, "update: {}", bundle.error());
    return std::unexpected(other(fmt::format(
        "the app is running from {}, so it cannot replace itself. Move Orvek to its install folder and open it from "
        "there, or download the new version from {}",
        running_place(), fmt::format("https://{}{}", qarn_core::update::kUpdateHost, qarn_core::update::kDownloadPath))));
  }
  auto parent = bundle->parent_path();
  if (parent.empty() || parent == *bundle) return std::unexpected(other("the app's folder could not be found"));
  Swap swap(system, std::move(*bundle), std::move(parent), staged);
  return swap.run(version);
}

}  // namespace corvane::updater::mac_install
