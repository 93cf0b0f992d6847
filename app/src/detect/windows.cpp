// Call detection's two floating windows: the toast, which offers to record a call that was just detected, and the
// capsule, which shows a running recording and opens into a taller panel.
#include "corvane/detect/windows.hpp"

#include <atomic>
#include <future>

#include "corvane/detect/service.hpp"
#include "corvane/recording/recorder.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::detect::windows {
namespace {

using service::DetectService;
using service::Inner;

// Whether the main window has the keyboard, for the whole process: it may
// change before the detection service runs.
std::atomic<bool>& main_active() {
  static std::atomic<bool> active{false};
  return active;
}

WantedWindows wanted_of(const Inner& inner) {
  return WantedWindows{
      .toast = inner.detector.offer().has_value(),
      .capsule = inner.recorder_state == recorder::RecState::Recording && inner.settings.show_capsule &&
                 !main_active().load(),
      .panel = inner.panel_open,
  };
}

Monitor or_default(std::optional<Monitor> monitor) { return monitor.value_or(kNoMonitor); }

// A failure is logged, and the next pass tries again while the window is
// still wanted and missing.
void create(FloatingLayer& layer, const WindowSpec& spec, std::string_view log_name) {
  if (auto created = layer.create(spec); !created) qarn_log::warn(kTarget, "{}: {}", log_name, created.error());
}

void destroy(FloatingLayer& layer, std::string_view label) {
  if (!layer.exists(label)) return;
  if (auto closed = layer.destroy(label); !closed)
    qarn_log::warn(kTarget, "{}: cannot close: {}", label, closed.error());
}

// Carries out a linger decision; true while the window lingers. The
// re-check after the linger is the service's timer's, so it ends with the
// service.
bool follow(App& app, DetectService& service, FloatingLayer& layer, std::string_view label, const WayOut& out) {
  switch (out.kind) {
    case WayOut::Kind::Stay: return false;
    case WayOut::Kind::CloseNow: destroy(layer, label); return false;
    case WayOut::Kind::Linger: break;
  }
  if (!out.recheck) return true;
  if (service.linger_timer().at(Clock::now() + out.left, [&app] { reconcile(app); })) return true;
  destroy(layer, label);
  return false;
}

void reconcile_now(App& app) {
  auto service = app.states().get<DetectService>();
  auto layer = app.states().get<FloatingLayer>();
  if (!service || !layer) return;
  const WantedWindows wanted = service->with_inner([](const Inner& inner) { return wanted_of(inner); });

  const Act toast = act(layer->exists(kToastLabel), wanted.toast);
  if (toast == Act::Create) create(*layer, toast_spec(or_default(layer->primary_monitor())), "call toast");
  const Act capsule = act(layer->exists(kCapsuleLabel), wanted.capsule);
  if (capsule == Act::Create)
    create(*layer, capsule_spec(or_default(layer->primary_monitor()), wanted.panel), "capsule");

  const auto [toast_out, capsule_out] = service->with_inner([&](Inner& inner) {
    const auto now = Clock::now();
    // Once the main window has the keyboard back it shows the recording
    // itself, and the capsule would lie over its top bar: it goes at once.
    const auto capsule_linger = main_active().load() ? Clock::duration::zero() : kCapsuleLinger;
    return std::pair{way_out(toast, inner.lingers[0], kToastLinger, now),
                     way_out(capsule, inner.lingers[1], capsule_linger, now)};
  });
  const bool toast_lingers = follow(app, *service, *layer, kToastLabel, toast_out);
  const bool capsule_lingers = follow(app, *service, *layer, kCapsuleLabel, capsule_out);
  service->with_inner([&](Inner& inner) { inner.windows_follow = toast_lingers || capsule_lingers; });
}

// The capsule's panel opened or collapsed, on the main thread.
void resize_panel(App& app, bool open) {
  auto service = app.states().get<DetectService>();
  if (!service) return;
  auto layer = app.states().get<FloatingLayer>();
  if (!layer || !layer->exists(kCapsuleLabel)) {
    service->with_inner([&](Inner& inner) {
      inner.panel_open = open;
      if (!open) inner.panel_position.reset();
    });
    return;
  }
  const Monitor monitor = or_default(layer->monitor_of(kCapsuleLabel));
  Rect to;
  if (open) {
    auto position = layer->outer_position(kCapsuleLabel);
    service->with_inner([&](Inner& inner) {
      inner.panel_open = true;
      if (position) inner.panel_position = *position;
    });
    to = panel_rect(monitor);
  } else {
    auto remembered = service->with_inner([](Inner& inner) {
      inner.panel_open = false;
      return std::exchange(inner.panel_position, std::nullopt);
    });
    const auto [w, h] = collapsed_size(monitor);
    to = collapsed_centre(monitor);
    if (remembered) {
      const auto [x, y] = held_inside(monitor, *remembered, w, h);
      to = Rect{x, y, w, h};
    }
  }
  if (auto sized = layer->set_size(kCapsuleLabel, to.w, to.h); !sized)
    qarn_log::warn(kTarget, "capsule size: {}", sized.error());
  if (auto moved = layer->set_position(kCapsuleLabel, to.x, to.y); !moved)
    qarn_log::warn(kTarget, "capsule position: {}", moved.error());
}

}  // namespace

Act act(bool present, bool wanted) {
  if (wanted && !present) return Act::Create;
  if (present && !wanted) return Act::Close;
  return Act::Nothing;
}

WayOut way_out(Act decision, Linger& linger, std::chrono::nanoseconds linger_time, Clock::time_point now) {
  if (decision != Act::Close) {
    linger.first_unwanted.reset();
    return {};
  }
  if (!linger.first_unwanted) linger.first_unwanted = now;
  const auto passed = now - *linger.first_unwanted;
  if (passed >= linger_time) {
    linger = Linger{};
    return {.kind = WayOut::Kind::CloseNow};
  }
  const auto left = linger_time - passed;
  WayOut out{.kind = WayOut::Kind::Linger, .left = left};
  if (!linger.deadline || *linger.deadline <= now) {
    linger.deadline = now + left;
    out.recheck = true;
  }
  return out;
}

void reconcile(App& app) {
  app.run_on_main_thread([&app] { qarn_log::catch_panic("detect windows", [&] { reconcile_now(app); }); });
}

void follow_status(App& app) {
  auto service = app.states().get<DetectService>();
  if (!service) return;
  const bool changed = service->with_inner([](Inner& inner) {
    const WantedWindows wanted = wanted_of(inner);
    if (inner.windows_asked == wanted && !inner.windows_follow) return false;
    inner.windows_asked = wanted;
    return true;
  });
  if (changed) reconcile(app);
}

// Through the wanted windows last seen, so that a later change of status
// (the capsule turned off) is told from what the keyboard already brought.
void main_window_active(App& app, bool active) {
  if (main_active().exchange(active) != active) follow_status(app);
}

qarn_support::Result<void, std::string> capsule_panel(App& app, bool open) {
  auto answered = std::make_shared<std::promise<void>>();
  auto answer = answered->get_future();
  app.run_on_main_thread([&app, open, answered] {
    qarn_log::catch_panic("capsule panel", [&] { resize_panel(app, open); });
    answered->set_value();
  });
  if (answer.wait_for(kPanelWait) != std::future_status::ready) {
    qarn_log::warn(kTarget, "capsule panel: the main thread did not answer");
    return std::unexpected(std::string(kNotResized));
  }
  return {};
}

}  // namespace corvane::detect::windows
