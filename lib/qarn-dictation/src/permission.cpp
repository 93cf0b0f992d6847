#include "qarn_dictation/permission.hpp"

#include <cstdlib>

#include "qarn_audio/permission.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/desktop_settings.hpp"

namespace qarn_dictation::permission {
namespace {

constexpr std::string_view kTarget = "qarn_dictation::permission";

}  // namespace

std::string_view to_text(Access access) {
  switch (access) {
    case Access::Granted: return "granted";
    case Access::Denied: return "denied";
    case Access::NotAsked: return "not_asked";
  }
  return "not_asked";
}

std::string_view to_text(Kind kind) { return kind == Kind::Microphone ? "microphone" : "accessibility"; }

std::optional<Kind> kind_from_text(std::string_view text) {
  if (text == "microphone") return Kind::Microphone;
  if (text == "accessibility") return Kind::Accessibility;
  return std::nullopt;
}

Access microphone(qarn_audio::device_layer::Host& host) {
  using qarn_audio::permission::MicAccess;
  switch (qarn_audio::permission::mic_access(host)) {
    case MicAccess::Authorized: return Access::Granted;
    case MicAccess::Denied:
    case MicAccess::Restricted: return Access::Denied;
    case MicAccess::NotDetermined: return Access::NotAsked;
  }
  return Access::NotAsked;
}

void request_microphone() {}

bool request_accessibility() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland == nullptr || *wayland == '\0';
}

bool accessibility_needed() { return !request_accessibility(); }

qarn_support::Result<void, std::string> open_settings(Kind kind) {
  using qarn_support::desktop_settings::Panel;
  const Panel panel = kind == Kind::Microphone ? Panel::Microphone : Panel::Accessibility;
  auto started = qarn_support::desktop_settings::open(panel);
  if (!started) {
    qarn_log::warn(kTarget, "open {}: {}", to_text(kind), started.error());
    return std::unexpected(std::string(kSettingsNotOpened));
  }
  qarn_log::info(kTarget, "opened Settings at {} with {}", to_text(kind), started->command_line());
  return {};
}

}  // namespace qarn_dictation::permission
