// The page's handle on call detection: its status, settings, offers and the capsule's commands.
#include "corvane/detect/commands.hpp"

#include <cmath>
#include <limits>

#include "corvane/bridge/blocking.hpp"
#include "corvane/bridge/helpers.hpp"
#include "corvane/detect/windows.hpp"
#include "corvane/main.hpp"
#include "corvane/shell/backend_start.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/time/clock.hpp"

namespace corvane::detect::commands {
namespace {

namespace bridge = ::corvane::commands;
using bridge::Call;
using bridge::Reply;
using service::DetectService;

constexpr std::int64_t kMaxMs = std::numeric_limits<std::int64_t>::max();

// Unix ms; a clock before 1970 counts as 0.
std::uint64_t now_ms() { return static_cast<std::uint64_t>(std::max<std::int64_t>(qarn_core::now_ms(), 0)); }

Answer<std::shared_ptr<DetectService>> find_service(App& app) {
  if (auto service = app.states().get<DetectService>()) return service;
  return std::unexpected(backend_start::service_missing(app, service::kStillStarting));
}

Answer<status::DetectStatus> status_now(App& app) {
  auto service = find_service(app);
  if (!service) return std::unexpected(std::move(service.error()));
  return (*service)->status(now_ms());
}

// The pause end for `minutes` from `now`, held within the signed range.
std::int64_t pause_end(std::int64_t now, double minutes) {
  const double ms = std::round(std::min(minutes, kLongestPauseMin) * 60000.0);
  const auto length = static_cast<std::int64_t>(ms);
  return now > kMaxMs - length ? kMaxMs : now + length;
}

template <class T, class Json>
Reply as_json(const Answer<T>& answer, Json to_json) {
  if (!answer) return std::unexpected(answer.error());
  return to_json(*answer);
}

Reply status_json(const Answer<status::DetectStatus>& answer) {
  return as_json(answer, [](const status::DetectStatus& s) { return status::to_json(s); });
}

// Runs `body` (giving a reply) on the blocking pool.
template <class Body>
qarn_core::Awaitable<Reply> on_pool(Body body) {
  co_return co_await bridge::blocking(std::move(body));
}

qarn_core::Awaitable<Reply> detect_status(Call call) {
  auto body = [&app = call.app()]() -> Reply { return status_json(status_now(app)); };
  co_return co_await on_pool(std::move(body));
}

qarn_core::Awaitable<Reply> detect_respond(Call call) {
  auto offer_id = call.uint_arg("offerId");
  if (!offer_id) co_return std::unexpected(std::move(offer_id.error()));
  auto word = call.string_arg("choice");
  if (!word) co_return std::unexpected(std::move(word.error()));
  const auto choice = qarn_detect::detector::choice_from_text(*word);
  if (!choice) co_return std::unexpected(std::string(bridge::kNotUnderstood));
  auto body = [&app = call.app(), id = *offer_id, choice = *choice]() -> Reply {
    return status_json(service::respond(app, id, choice));
  };
  co_return co_await on_pool(std::move(body));
}

Reply view_json(const Answer<view::DetectSettingsView>& answer) {
  return as_json(answer, [](const view::DetectSettingsView& v) { return view::to_json(v); });
}

qarn_core::Awaitable<Reply> get_detect_settings(Call call) {
  auto body = [&app = call.app()]() -> Reply { return view_json(view_now(app)); };
  co_return co_await on_pool(std::move(body));
}

qarn_core::Awaitable<Reply> set_detect_settings_command(Call call) {
  auto patch = call.json_arg("patch");
  if (!patch) co_return std::unexpected(std::move(patch.error()));
  auto body = [&app = call.app(), patch = std::move(*patch)]() -> Reply {
    return view_json(set_detect_settings(app, patch));
  };
  co_return co_await on_pool(std::move(body));
}

qarn_core::Awaitable<Reply> pause_detection(Call call) {
  auto minutes = call.optional_number_arg("minutes");
  if (!minutes) co_return std::unexpected(std::move(minutes.error()));
  auto body = [&app = call.app(), minutes = *minutes]() -> Reply { return status_json(pause_for(app, minutes)); };
  co_return co_await on_pool(std::move(body));
}

qarn_core::Awaitable<Reply> set_always_on(Call call) {
  auto on = call.bool_arg("on");
  if (!on) co_return std::unexpected(std::move(on.error()));
  auto body = [&app = call.app(), on = *on]() -> Reply { return status_json(switch_always_on(app, on)); };
  co_return co_await on_pool(std::move(body));
}

qarn_core::Awaitable<Reply> set_recording_paused(Call call) {
  auto paused = call.bool_arg("paused");
  if (!paused) co_return std::unexpected(std::move(paused.error()));
  auto body = [&app = call.app(), paused = *paused]() -> Reply {
    auto shared = app.states().get<state::AppState>();
    if (!shared) return std::unexpected(backend_start::service_missing(app, service::kStillStarting));
    auto status = shared->recorder->set_paused(paused);
    if (!status) return std::unexpected(std::move(status.error()));
    return recorder::to_json(*status);
  };
  co_return co_await on_pool(std::move(body));
}

qarn_core::Awaitable<Reply> capsule_panel(Call call) {
  auto open = call.bool_arg("open");
  if (!open) co_return std::unexpected(std::move(open.error()));
  auto body = [&app = call.app(), open = *open]() -> Reply {
    auto done = windows::capsule_panel(app, open);
    if (!done) return std::unexpected(std::move(done.error()));
    return bridge::json_null();
  };
  co_return co_await on_pool(std::move(body));
}

qarn_core::Awaitable<Reply> open_main_window(Call call) {
  show_main_window(call.app());
  co_return bridge::json_null();
}

}  // namespace

Answer<status::DetectStatus> pause_for(App& app, std::optional<double> minutes) {
  const auto now = static_cast<std::int64_t>(std::min<std::uint64_t>(now_ms(), kMaxMs));
  if (minutes && !(std::isfinite(*minutes) && *minutes >= 1)) return std::unexpected(std::string(kPauseTooShort));
  const std::optional<std::int64_t> until = minutes ? std::optional(pause_end(now, *minutes)) : std::nullopt;
  auto changed = service::change_settings(app, [until](const view::DetectSettings& settings, const view::Ctx&) {
    view::DetectSettings paused = settings;
    paused.paused_until_ms = until;
    return Answer<view::DetectSettings>(std::move(paused));
  });
  if (!changed) return std::unexpected(std::move(changed.error()));
  return status_now(app);
}

view::DetectSettings always_on_change(const view::DetectSettings& settings, bool on) {
  view::DetectSettings changed = settings;
  changed.always_on.enabled = on;
  return changed;
}

Answer<status::DetectStatus> switch_always_on(App& app, bool on) {
  if (auto service = find_service(app); !service) return std::unexpected(std::move(service.error()));
  auto changed = service::change_settings(app, [on](const view::DetectSettings& settings, const view::Ctx&) {
    return Answer<view::DetectSettings>(always_on_change(settings, on));
  });
  if (!changed) return std::unexpected(std::move(changed.error()));
  return status_now(app);
}

Answer<view::DetectSettingsView> view_now(App& app) {
  auto service = find_service(app);
  if (!service) return std::unexpected(std::move(service.error()));
  const view::DetectSettings settings = (*service)->settings();
  return view::view(settings, service::ctx(app));
}

Answer<view::DetectSettingsView> set_detect_settings(App& app, std::string_view patch_json) {
  auto patch = view::parse_patch(patch_json, bridge::kNotUnderstood);
  if (!patch) return std::unexpected(std::move(patch.error()));
  auto changed = service::change_settings(
      app, [&patch](const view::DetectSettings& settings, const view::Ctx& ctx) {
        return view::apply_patch(settings, *patch, ctx);
      });
  if (!changed) return std::unexpected(std::move(changed.error()));
  return view::view(*changed, service::ctx(app));
}

std::vector<bridge::Command> commands() {
  using bridge::Mode;
  return {
      {.name = "detect_status", .mode = Mode::Async, .async = detect_status},
      {.name = "detect_respond", .mode = Mode::Async, .async = detect_respond},
      {.name = "get_detect_settings", .mode = Mode::Async, .async = get_detect_settings},
      {.name = "set_detect_settings", .mode = Mode::Async, .async = set_detect_settings_command},
      {.name = "pause_detection", .mode = Mode::Async, .async = pause_detection},
      {.name = "set_always_on", .mode = Mode::Async, .async = set_always_on},
      {.name = "set_recording_paused", .mode = Mode::Async, .async = set_recording_paused},
      {.name = "capsule_panel", .mode = Mode::Async, .async = capsule_panel},
      {.name = "open_main_window", .mode = Mode::Async, .async = open_main_window},
  };
}

}  // namespace corvane::detect::commands
