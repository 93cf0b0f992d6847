#include "qarn_dictation/deliver.hpp"

#include <algorithm>
#include <array>
#include <thread>

#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"
#include "qarn_support/text.hpp"

namespace qarn_dictation::deliver {

namespace {

constexpr std::string_view kTarget = "qarn_dictation::deliver";
constexpr std::string_view kRestoreThread = "dictation-clipboard-restore";

constexpr std::array<std::string_view, 27> kRemoteNames = {
    "mstsc.exe",      "msrdc.exe",      "anydesk.exe",     "wfica32.exe",
    "parsecd.exe",    "windows app",    "vmconnect.exe",   "vncviewer.exe",
    "tvnviewer.exe",  "splashtop.exe",  "strwinclt.exe",   "citrix viewer",
    "vmware fusion",  "windowsapp.exe", "teamviewer.exe",  "screen sharing",
    "rustdesk.exe",   "jump desktop",   "microsoft remote desktop", "parsec",
    "anydesk",        "rustdesk",       "teamviewer",      "vnc viewer",
    "royal tsx",      "parallels desktop", "utm"};
constexpr std::array<std::string_view, 15> kRemoteBundles = {
    "tv.parsec.www", "com.carriez.rustdesk", "com.philandro.anydesk", "com.realvnc.vncviewer",
    "com.microsoft.rdc.macos", "com.apple.screensharing", "com.teamviewer.teamviewer", "com.p5sys.jump.mac.viewer",
    "com.microsoft.rdc.osx.beta", "com.lemonmojo.royaltsx.app", "com.p5sys.jump.mac.viewer.web",
    "com.parallels.desktop.console", "com.citrix.receiver.icaviewer.mac", "com.vmware.fusion", "com.utmapp.utm"};
// The remote-desktop clients of Linux by their X window class and instance
// names, which the focus reports as the name and the class, and by their
// programs' names: Remmina (its GTK application id), FreeRDP's X11 and
// Wayland clients of versions 2 and 3, and TigerVNC's viewer.
constexpr std::array<std::string_view, 9> kLinuxRemoteClients = {
    "remmina",   "org.remmina.remmina", "xfreerdp",        "xfreerdp3",      "wlfreerdp",
    "wlfreerdp3", "tigervnc viewer",    "xtigervncviewer", "vncviewer"};

// The put-back scheduled last; each runs once, by its thread or a flush.
// Never destroyed: a detached restore thread (or a delivery stuck past its
// limit) may still reach it while the program exits.
struct PendingPutBack {
  std::mutex mutex;
  std::shared_ptr<PutBack> slot;
};
PendingPutBack& pending_put_back() {
  static auto* held = new PendingPutBack;
  return *held;
}

void later(std::chrono::milliseconds delay, const std::shared_ptr<PutBack>& slot,
           const std::shared_ptr<Desktop>& desktop) {
  {
    std::lock_guard lock(pending_put_back().mutex);
    pending_put_back().slot = slot;
  }
  auto body = [delay, slot, desktop] {
    desktop->sleep_for(delay);
    slot->run();
    std::lock_guard lock(pending_put_back().mutex);
    if (pending_put_back().slot == slot) pending_put_back().slot.reset();
  };
  try {
    qarn_log::spawn_named(std::string(kRestoreThread), std::move(body)).detach();
  } catch (const std::system_error& error) {
    qarn_log::warn(kTarget, "cannot start the clipboard restore thread: {}", error.what());
    desktop->sleep_for(delay);
    std::shared_ptr<PutBack> taken;
    {
      std::lock_guard lock(pending_put_back().mutex);
      taken = std::exchange(pending_put_back().slot, nullptr);
    }
    if (taken) taken->run();
  }
}

struct Pasted {
  bool kept = true;
  std::shared_ptr<PutBack> restore;
};

qarn_support::Result<Pasted, std::string> paste(const std::shared_ptr<Desktop>& desktop, std::string_view text,
                                                bool restore, std::chrono::milliseconds delay) {
  std::optional<Snapshot> saved;
  Pasted pasted;
  if (restore) {
    auto read = desktop->read_clipboard(kSnapshotLimit);
    if (read) {
      saved = std::move(*read);
    } else {
      qarn_log::warn(kTarget, "clipboard not kept for the paste: {}", read.error());
      pasted.kept = false;
    }
  }
  // A remote-desktop client forwards only unmarked entries.
  auto change = desktop->set_text(text, delay < kRemotePutBackDelay);
  if (!change) {
    if (saved) {
      if (auto back = desktop->put_back(*saved, std::nullopt); !back)
        qarn_log::warn(kTarget, "clipboard restore failed: {}", back.error());
    }
    return std::unexpected(std::move(change.error()));
  }
  // A failed key press drops the snapshot: the text stays for the copy.
  if (auto pressed = desktop->press_paste(); !pressed) return std::unexpected(std::move(pressed.error()));
  if (saved) {
    const std::uint64_t ours = *change;
    auto job = [desktop, saved = std::move(*saved), ours, delay] {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(kLatestPutBack) - delay;
      if (!desktop->wait_fetched(ours, std::max(waited, std::chrono::milliseconds(0))))
        qarn_log::debug(kTarget, "the pasted text was not fetched in time; putting the clipboard back anyway");
      auto back = desktop->put_back(saved, ours);
      if (!back) qarn_log::warn(kTarget, "clipboard restore failed: {}", back.error());
    };
    pasted.restore = std::make_shared<PutBack>(std::move(job));
    later(delay, pasted.restore, desktop);
  }
  return pasted;
}

}  // namespace

std::string_view to_text(Used used) {
  switch (used) {
    case Used::Paste: return "paste";
    case Used::Copy: return "copy";
    case Used::None: break;
  }
  return "none";
}

std::string_view debug_name(Used used) {
  switch (used) {
    case Used::Paste: return "Paste";
    case Used::Copy: return "Copy";
    case Used::None: break;
  }
  return "None";
}

void PutBack::run() {
  std::function<void()> job;
  {
    std::lock_guard lock(mutex_);
    job = std::exchange(job_, nullptr);
  }
  if (job) job();
}

void flush_restore() {
  std::shared_ptr<PutBack> taken;
  {
    std::lock_guard lock(pending_put_back().mutex);
    taken = std::exchange(pending_put_back().slot, nullptr);
  }
  if (taken) taken->run();
}

bool is_remote_client(const std::optional<std::string>& app, const std::optional<std::string>& bundle_id) {
  auto listed = [](const std::optional<std::string>& text, auto& list) {
    if (!text) return false;
    const std::string folded = qarn_support::ascii_lower(*text);
    return std::ranges::find(list, folded) != list.end();
  };
  return listed(app, kRemoteNames) || listed(bundle_id, kRemoteBundles) || listed(app, kLinuxRemoteClients) ||
         listed(bundle_id, kLinuxRemoteClients);
}

qarn_support::Result<std::uint64_t, std::string> copy_text(Desktop& desktop, std::string_view text) {
  return desktop.set_text(text, false);
}

Delivery deliver(const std::shared_ptr<Desktop>& desktop, std::string_view text, settings::Output output,
                 bool restore_clipboard) {
  flush_restore();
  if (qarn_support::trim(text).empty()) return Delivery{.message = kNothingHeard};
  const Focus focus = desktop->focus();

  auto copy = [&](std::optional<std::string_view> message) {
    if (auto copied = desktop->set_text(text, false); !copied) {
      qarn_log::warn(kTarget, "dictation copy failed: {}", copied.error());
      return Delivery{.app = focus.app, .message = kClipboardUnreachable};
    }
    return Delivery{.app = focus.app, .message = message, .used = Used::Copy};
  };

  if (output == settings::Output::Copy) return copy(std::nullopt);
  if (!desktop->trusted()) return copy(kAllowTyping);
  if (focus.secure) return copy(kPasswordField);

  // The shortcut's own keys may still be down; Ctrl+V with Alt held is
  // another key entirely.
  std::chrono::milliseconds waited{0};
  while (desktop->modifiers_down()) {
    if (waited >= kModifierWait) return copy(kKeysHeld);
    desktop->sleep_for(kModifierPoll);
    waited += kModifierPoll;
  }

  const auto delay = is_remote_client(focus.app, focus.bundle_id) ? kRemotePutBackDelay : kPutBackDelay;
  auto pasted = paste(desktop, text, restore_clipboard, delay);
  if (!pasted) {
    qarn_log::warn(kTarget, "dictation paste failed: {}", pasted.error());
    return copy(kPasteFailed);
  }
  return Delivery{.app = focus.app,
                  .restore = pasted->restore,
                  .message = pasted->kept ? std::nullopt : std::optional<std::string_view>(kClipboardTooLarge),
                  .used = Used::Paste};
}

}  // namespace qarn_dictation::deliver
