// Call detection's part of the menu-bar item: pause or resume detection, and always-on listening.
#include "corvane/detect/tray.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <mutex>

#include "corvane/detect/commands.hpp"
#include "corvane/detect/service.hpp"
#include "corvane/shell/events.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"
#include "qarn_support/blocking.hpp"

namespace corvane::detect::tray {
namespace {

namespace shell = ::corvane::tray;
using service::DetectService;
using service::Inner;

// Registered once the entries exist: the view last handed to the main
// thread.
struct DetectTray {
  std::mutex mutex;
  std::optional<TrayView> last;
};

// Unix ms; a clock before 1970 counts as 0.
std::uint64_t now_ms() { return static_cast<std::uint64_t>(std::max<std::int64_t>(qarn_core::now_ms(), 0)); }

TrayInput input_of(const Inner& inner, std::uint64_t now) {
  return TrayInput{
      .status = status::status_of(inner, now),
      .recording = inner.recorder_state != recorder::RecState::Idle,
      .call_detection = inner.settings.call_detection,
      .always_on_enabled = inner.settings.always_on.enabled,
  };
}

std::optional<std::string_view> always_on_part(status::AlwaysOnState state) {
  switch (state) {
    case status::AlwaysOnState::Listening: return "always-on listening";
    case status::AlwaysOnState::Capturing: return "always-on keeping a conversation";
    case status::AlwaysOnState::Paused: return "always-on paused";
    case status::AlwaysOnState::Off:
    case status::AlwaysOnState::Unavailable: return std::nullopt;
  }
  return std::nullopt;
}

std::string text_of(const TrayInput& input) {
  const std::string product(shell::kProduct);
  if (input.recording) return product + ": recording";
  if (!input.status.supported) return product + ": call detection is not on this platform yet";
  std::vector<std::string_view> parts;
  if (input.status.watching) parts.push_back("watching for calls");
  else if (input.call_detection && input.status.paused_until) parts.push_back("call detection paused");
  if (auto part = always_on_part(input.status.always_on.state)) parts.push_back(*part);
  if (parts.empty()) return product;
  std::string text = product + ": ";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + std::string(parts[i]);
  return text;
}

void warn_failed(const qarn_support::Result<void, std::string>& done, std::string_view what) {
  if (!done) qarn_log::warn(kTarget, "{}: {}", what, done.error());
}

// On the main thread.
void apply(App& app, const std::optional<TrayView>& previous, const TrayView& next) {
  auto icon = app.states().get<shell::TrayIcon>();
  if (!icon) {
    forget(app);
    return;
  }
  if (!previous || previous->text != next.text) warn_failed(icon->set_tooltip(next.text), "tray tooltip");
  warn_failed(icon->set_item_text(kPauseItem, next.pause_label), "tray item");
  warn_failed(icon->set_item_enabled(kPauseItem, next.pause_enabled), "tray item");
  warn_failed(icon->set_item_checked(kAlwaysOnItem, next.always_on_checked), "tray item");
  warn_failed(icon->set_item_enabled(kAlwaysOnItem, next.always_on_enabled), "tray item");
}

// Runs a click's work on the blocking pool, shows a failure to the page and
// refreshes the tray whatever happened.
template <class Work>
void clicked(App& app, Work work) {
  boost::asio::post(qarn_support::blocking_pool(), [&app, work = std::move(work)] {
    qarn_log::catch_panic("tray menu", [&] {
      auto done = work();
      if (!done) events::emit_error(app, done.error());
      refresh(app);
    });
  });
}

}  // namespace

TrayView view_of(const TrayInput& input) {
  return TrayView{
      .text = text_of(input),
      .pause_label = std::string(input.status.paused_until ? kResumeLabel : kPauseLabel),
      .pause_enabled = input.call_detection && input.status.supported,
      .always_on_checked = input.always_on_enabled,
      .always_on_enabled = input.status.supported,
  };
}

void append(std::vector<shell::MenuEntry>& menu, App& app) {
  menu.push_back({});
  menu.push_back({.id = std::string(kPauseItem), .label = std::string(kPauseLabel), .enabled = false});
  menu.push_back(
      {.id = std::string(kAlwaysOnItem), .label = std::string(kAlwaysOnLabel), .enabled = false, .check = true});
  menu.push_back({});
  app.states().manage(std::make_shared<DetectTray>());
}

void refresh(App& app) {
  auto tray = app.states().get<DetectTray>();
  auto service = app.states().get<DetectService>();
  if (!tray || !service) return;
  std::optional<TrayView> previous;
  TrayView next;
  {
    std::lock_guard lock(tray->mutex);
    const std::uint64_t now = now_ms();
    next = view_of(service->with_inner([now](const Inner& inner) { return input_of(inner, now); }));
    if (tray->last == next) return;
    previous = std::exchange(tray->last, next);
  }
  app.run_on_main_thread([&app, previous = std::move(previous), next = std::move(next)] {
    qarn_log::catch_panic("tray", [&] { apply(app, previous, next); });
  });
}

void forget(App& app) {
  auto tray = app.states().get<DetectTray>();
  if (!tray) return;
  std::lock_guard lock(tray->mutex);
  tray->last.reset();
}

void on_menu(App& app, std::string_view item_id) {
  if (item_id == kPauseItem) {
    clicked(app, [&app] {
      auto service = app.states().get<DetectService>();
      const bool paused = service && service->status(now_ms()).paused_until.has_value();
      return commands::pause_for(app, paused ? std::nullopt : std::optional(kPauseMinutes));
    });
  } else if (item_id == kAlwaysOnItem) {
    // The menu flipped the check mark by itself: it is set again whatever
    // the outcome.
    forget(app);
    clicked(app, [&app] {
      auto service = app.states().get<DetectService>();
      const bool on = service && !service->settings().always_on.enabled;
      return commands::switch_always_on(app, on);
    });
  }
}

::corvane::tray::MenuSection menu_section(App& app) {
  return {.add = [&app](std::vector<shell::MenuEntry>& menu) { append(menu, app); },
          .built = [&app] { refresh(app); },
          .picked = [&app](std::string_view item_id) { on_menu(app, item_id); }};
}

}  // namespace corvane::detect::tray
