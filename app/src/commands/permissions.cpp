// The permission commands and the opener of settings pages.
#include "corvane/commands/permissions.hpp"

#include <future>

#include "corvane/bridge/blocking.hpp"
#include "corvane/detect/notify_macos.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_audio/devices.hpp"
#include "qarn_audio/permission.hpp"
#include "qarn_log/log.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::permissions {
namespace {

using qarn_audio::device_layer::Host;
using qarn_audio::permission::MicAccess;

struct PrivacyPage {
  std::string_view kind;
  Panel panel;
};

constexpr PrivacyPage kPrivacyPages[] = {
    {"microphone", Panel::Microphone},
    {"system_audio", Panel::Sound},
    {"app_management", Panel::Applications},
};

qarn_support::Result<std::shared_ptr<Host>, std::string> sound_server(const Call& call) {
  auto shared = call.state<state::AppState>();
  if (!shared) return std::unexpected(std::move(shared.error()));
  if (!(*shared)->sound_server) return std::unexpected(std::string(kSomethingWentWrong));
  return (*shared)->sound_server;
}

qarn_core::Awaitable<qarn_support::Result<MicAccess, std::string>> read_mic_access(std::shared_ptr<Host> host) {
  auto read = [host]() -> qarn_support::Result<MicAccess, std::string> {
    return qarn_audio::permission::mic_access(*host);
  };
  co_return co_await blocking(std::move(read));
}

Reply mic_answer(MicAccess access) { return json_string(qarn_audio::permission::to_text(access)); }

qarn_core::Awaitable<Reply> microphone_permission(Call call) {
  auto host = sound_server(call);
  if (!host) co_return std::unexpected(std::move(host.error()));
  auto access = co_await read_mic_access(*host);
  if (!access) co_return std::unexpected(std::move(access.error()));
  co_return mic_answer(*access);
}

qarn_core::Awaitable<Reply> request_microphone_permission(Call call) {
  auto host = sound_server(call);
  if (!host) co_return std::unexpected(std::move(host.error()));
  auto first = co_await read_mic_access(*host);
  if (!first) co_return std::unexpected(std::move(first.error()));
  if (*first != MicAccess::NotDetermined) co_return mic_answer(*first);

  // Only a system that asks the person gets here; the sound server never
  // does. The answer may never come (a dropped handler), which only skips the
  // log line.
  auto answer = std::make_shared<std::promise<bool>>();
  std::shared_future<bool> answered = answer->get_future().share();
  qarn_audio::permission::request_mic_access(*host, [answer](bool granted) { answer->set_value(granted); });
  answer.reset();
  auto wait = [answered]() -> qarn_support::Result<std::optional<bool>, std::string> {
    try {
      return answered.get();
    } catch (const std::future_error&) {
      return std::optional<bool>();
    }
  };
  auto granted = co_await blocking(std::move(wait));
  if (granted && *granted)
    qarn_log::info(kTarget, "microphone permission asked from the guide: {}", **granted ? "allowed" : "not allowed");
  auto last = co_await read_mic_access(*host);
  if (!last) co_return std::unexpected(std::move(last.error()));
  co_return mic_answer(*last);
}

qarn_core::Awaitable<Reply> notification_permission(Call call) {
  auto access = co_await detect::notify_macos::access(call.app());
  if (!access) co_return std::unexpected(std::move(access.error()));
  co_return json_string(detect::notify_macos::to_text(*access));
}

// The permission as `notification_permission` reads it; while it is
// undecided or off, the desktop's notification settings are opened as well.
qarn_core::Awaitable<Reply> request_notification_permission(Call call) {
  auto access = co_await detect::notify_macos::access(call.app());
  if (!access) co_return std::unexpected(std::move(access.error()));
  const detect::notify_macos::NotificationAccess found = *access;
  if (found == detect::notify_macos::NotificationAccess::Off ||
      found == detect::notify_macos::NotificationAccess::NotAsked) {
    auto opened = co_await blocking([] { return open_notification_page(); });
    if (!opened) co_return std::unexpected(std::move(opened.error()));
  }
  co_return json_string(detect::notify_macos::to_text(found));
}

qarn_core::Awaitable<Reply> open_privacy_settings(Call call) {
  auto kind = call.string_arg("kind");
  if (!kind) co_return std::unexpected(std::move(kind.error()));
  auto page = privacy_page(*kind);
  if (!page) co_return std::unexpected(std::string(kUnknownPage));
  auto open = [panel = *page]() -> Reply {
    auto opened = open_settings(panel);
    if (!opened) return std::unexpected(std::move(opened.error()));
    return json_null();
  };
  co_return co_await blocking(std::move(open));
}

std::string to_json(const qarn_audio::devices::AudioDevices& devices) {
  return dto::dump({{"inputs", devices.inputs},
                    {"outputs", devices.outputs},
                    {"defaultInput", dto::or_null(devices.default_input)},
                    {"defaultOutput", dto::or_null(devices.default_output)}});
}

qarn_core::Awaitable<Reply> audio_devices(Call call) {
  auto host = sound_server(call);
  if (!host) co_return std::unexpected(std::move(host.error()));
  auto list = [host = *host]() -> Reply { return to_json(qarn_audio::devices::list(*host)); };
  co_return co_await blocking(std::move(list));
}

}  // namespace

std::optional<Panel> privacy_page(std::string_view kind) {
  for (const auto& page : kPrivacyPages)
    if (page.kind == kind) return page.panel;
  return std::nullopt;
}

qarn_support::Result<void, std::string> open_settings(Panel panel) {
  const auto name = qarn_support::desktop_settings::to_text(panel);
  auto started = qarn_support::desktop_settings::open(panel);
  if (!started) {
    qarn_log::warn(kTarget, "open {}: {}", name, started.error());
    return std::unexpected(std::string(kSettingsDidNotOpen));
  }
  qarn_log::info(kTarget, "opened Settings at {} with {}", name, started->command_line());
  return {};
}

qarn_support::Result<void, std::string> open_notification_page() { return open_settings(Panel::Notifications); }

std::vector<Command> commands() {
  return {
      {.name = "microphone_permission", .mode = Mode::Async, .async = microphone_permission},
      {.name = "request_microphone_permission", .mode = Mode::Async, .async = request_microphone_permission},
      {.name = "notification_permission", .mode = Mode::Async, .async = notification_permission},
      {.name = "request_notification_permission", .mode = Mode::Async, .async = request_notification_permission},
      {.name = "open_privacy_settings", .mode = Mode::Async, .async = open_privacy_settings},
      {.name = "audio_devices", .mode = Mode::Async, .async = audio_devices},
  };
}

}  // namespace corvane::commands::permissions
