#include "qarn_dictation/permission.hpp"

#include <cstdlib>

#include "qarn_audio/permission.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/process.hpp"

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
  const std::string address(kind == Kind::Microphone ? kMicrophonePage : kAccessibilityPage);
  if (auto opened = qarn_support::run_to_success(kOpener, {address}); !opened) {
    qarn_log::warn(kTarget, "open {}: {}", address, opened.error());
    return std::unexpected(std::string(kSettingsNotOpened));
  }
  return {};
}

}  // namespace qarn_dictation::permission
