// The dictation shortcut on the desktop's global-shortcut registry.
#include "corvane/dictation/shortcut.hpp"

#include <fmt/format.h>

#include <thread>

#include "corvane/desktop/hotkey.hpp"
#include "qarn_dictation/shortcut.hpp"
#include "qarn_log/log.hpp"

namespace corvane::dictation {
namespace {

using controller::Msg;
using qarn_support::Result;

Result<std::pair<std::shared_ptr<hotkey::ShortcutLayer>, hotkey::Shortcut>, std::string> layer_and_chord(
    App& app, const std::string& chord) {
  auto layer = app.states().get<hotkey::ShortcutLayer>();
  if (!layer) return std::unexpected(std::string(hotkey::ShortcutLayer::kNoShortcuts));
  auto shortcut = hotkey::parse(chord);
  if (!shortcut) return std::unexpected("the desktop cannot grab " + chord);
  return std::pair{std::move(layer), std::move(*shortcut)};
}

std::string taken_pick_another(const std::string& chord) {
  return fmt::format(fmt::runtime(kTakenPickAnother), display(chord));
}

}  // namespace

Result<void, std::string> on_key(const std::shared_ptr<Shared>& shared, const std::string& chord) {
  auto found = layer_and_chord(shared->app, chord);
  if (!found) return std::unexpected(std::move(found.error()));
  std::weak_ptr<Shared> weak = shared;
  return found->first->register_handled(found->second, [weak](hotkey::KeyState state, hotkey::HeldMs held_ms) {
    auto alive = weak.lock();
    if (!alive) return;
    if (state == hotkey::KeyState::Pressed) alive->send(Msg{Msg::Pressed{}});
    else alive->send(Msg{Msg::Released{held_ms}});
  });
}

Result<void, std::string> on_key_down(App& app, const std::string& chord, std::function<void()> on_down) {
  auto found = layer_and_chord(app, chord);
  if (!found) return std::unexpected(std::move(found.error()));
  return found->first->register_handled(found->second, [on_down = std::move(on_down)](hotkey::KeyState state, hotkey::HeldMs) {
    if (state == hotkey::KeyState::Pressed) on_down();
  });
}

Result<void, std::string> unregister_chord(App& app, const std::string& chord) {
  auto found = layer_and_chord(app, chord);
  if (!found) return std::unexpected(std::move(found.error()));
  return found->first->unregister_shortcut(found->second);
}

bool chord_taken(App& app, const std::string& chord) {
  auto found = layer_and_chord(app, chord);
  if (!found) return true;
  auto& [layer, shortcut] = *found;
  if (layer->is_registered(shortcut)) return true;
  if (!layer->register_handled(shortcut, hotkey::KeyHandler())) return true;
  (void)layer->unregister_shortcut(shortcut);
  return false;
}

std::string display(std::string_view chord) {
  auto parsed = qarn_dictation::shortcut::Chord::parse(chord);
  if (!parsed) return std::string(chord);
  return parsed->display(qarn_dictation::shortcut::kThisPlatform);
}

void register_at_start(const std::shared_ptr<Shared>& shared) {
  const auto saved = shared->settings().shortcut;
  if (saved) {
    if (auto registered = on_key(shared, *saved); !registered) {
      qarn_log::warn(kTarget, "cannot register the dictation shortcut {}: {}", *saved, registered.error());
      std::lock_guard lock(shared->registration_mutex);
      shared->registration.problem = taken_pick_another(*saved);
      return;
    }
    std::lock_guard lock(shared->registration_mutex);
    shared->registration = Registration{.registered = *saved};
    return;
  }

  std::string chosen(kFirstChord);
  std::optional<std::string> notice;
  if (auto first = on_key(shared, chosen); !first) {
    qarn_log::info(kTarget, "dictation shortcut {}: {}", chosen, first.error());
    chosen = kFallbackChord;
    if (auto fallback = on_key(shared, chosen); !fallback) {
      qarn_log::warn(kTarget, "cannot register the dictation shortcut {}: {}", chosen, fallback.error());
      std::lock_guard lock(shared->registration_mutex);
      shared->registration.problem = std::string(kEveryChordTaken);
      return;
    }
    notice = fmt::format(fmt::runtime(kFallbackNotice), display(kFirstChord), display(kFallbackChord));
  }
  {
    std::lock_guard lock(shared->registration_mutex);
    shared->registration = Registration{.registered = chosen, .problem = std::move(notice)};
  }
  std::lock_guard lock(shared->settings_mutex);
  shared->settings_value.shortcut = chosen;
  if (auto saved_now = shared->settings_value.save(qarn_dictation::settings::path_beside(shared->settings_path));
      !saved_now)
    qarn_log::warn(kTarget, "cannot save dictation settings: {}", saved_now.error().message());
}

void pause(const std::shared_ptr<Shared>& shared) {
  const std::uint64_t generation = ++shared->pause_gen;
  std::optional<std::string> taken;
  {
    std::lock_guard lock(shared->registration_mutex);
    taken = std::exchange(shared->registration.registered, std::nullopt);
    if (taken) shared->registration.paused = taken;
  }
  if (taken) {
    shared->send(Msg{Msg::Cancel{}});
    if (auto gone = unregister_chord(shared->app, *taken); !gone)
      qarn_log::debug(kTarget, "pause: unregister {}: {}", *taken, gone.error());
  }
  std::weak_ptr<Shared> weak = shared;
  std::thread([weak, generation, sleep = shared->pause_sleep] {
    sleep(kPauseLength);
    auto alive = weak.lock();
    if (!alive || alive->pause_gen.load() != generation) return;
    // A resume may run on the main thread between this check and the call.
    alive->app.run_on_main_thread([weak, generation] {
      auto still = weak.lock();
      if (!still || still->pause_gen.load() != generation) return;
      qarn_log::info(kTarget, "dictation shortcut pause expired");
      resume(still);
    });
  }).detach();
}

void resume(const std::shared_ptr<Shared>& shared) {
  ++shared->pause_gen;
  const bool enabled = shared->settings().enabled;
  std::optional<std::string> paused;
  {
    std::lock_guard lock(shared->registration_mutex);
    if (shared->registration.registered || !enabled) shared->registration.paused.reset();
    paused = shared->registration.paused;
    if (!paused) return;
  }
  // The pause stands until the chord is registered again, so no reader sees
  // the chord held by the desktop while dictation says it has none.
  auto registered = on_key(shared, *paused);
  std::unique_lock lock(shared->registration_mutex);
  if (shared->registration.paused != paused) {
    // A chord saved meanwhile ended the pause: it stands, not this one.
    lock.unlock();
    if (registered) (void)unregister_chord(shared->app, *paused);
    return;
  }
  shared->registration.paused.reset();
  if (!registered) {
    shared->registration.problem = taken_pick_another(*paused);
    lock.unlock();
    qarn_log::warn(kTarget, "cannot register the dictation shortcut {} again: {}", *paused, registered.error());
    return;
  }
  shared->registration.registered = *paused;
  shared->registration.problem.reset();
}

}  // namespace corvane::dictation
