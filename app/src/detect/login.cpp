// The item that starts the app hidden when the person logs in: an XDG autostart entry on this desktop.
#include "corvane/detect/login.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "corvane/updater/install_layout.hpp"
#include "qarn_detect/autostart.hpp"
#include "qarn_log/log.hpp"

namespace corvane::detect::login {
namespace {

namespace autostart = qarn_detect::autostart;

// The program the launcher entry starts too: an update replaces the bundle,
// and the link into it stays.
std::optional<std::string> running_exe() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    qarn_log::warn(kTarget, "open at login: no exe path: {}", error.message());
    return std::nullopt;
  }
  return corvane::updater::install_layout::launcher_program(path).string();
}

}  // namespace

bool exe_target_ok() {
  // The program the entry would start, as `sync` writes it.
  static const bool ok = [] {
    const auto exe = running_exe();
    return !exe || autostart::agent_target_ok(*exe);
  }();
  return ok;
}

void sync(bool wanted) { sync(wanted, running_exe()); }

void sync(bool wanted, const std::optional<std::string>& exe) {
  const std::string label = autostart::launch_agent_label(autostart::kBundleId);
  auto current = autostart::get(label);
  if (!current) qarn_log::warn(kTarget, "open at login: cannot read the autostart entry: {}", current.error().text());

  qarn_support::Result<void, qarn_detect::Error> done;
  if (wanted) {
    if (!exe) return;
    if (!autostart::agent_target_ok(*exe)) {
      qarn_log::warn(kTarget,
                     "open at login: the app runs from a temporary folder, an AppImage or a removable disk, "
                     "nothing written (move it to its install folder)");
      return;
    }
    auto contents = autostart::desktop_entry(*exe);
    if (!contents) {
      qarn_log::warn(kTarget, "open at login: the app's path holds a control character, nothing written");
      return;
    }
    if (current && *current && **current == *contents) return;
    qarn_log::info(kTarget, "open at login: on");
    done = autostart::set(label, contents);
  } else {
    if (current && !*current) return;
    qarn_log::info(kTarget, "open at login: off");
    done = autostart::set(label, std::nullopt);
  }
  if (!done) qarn_log::warn(kTarget, "open at login: {}", done.error().text());
}

}  // namespace corvane::detect::login
