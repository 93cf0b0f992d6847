// What the dictation settings page reads and writes.
#include "corvane/dictation/settings_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "corvane/dictation/controller.hpp"
#include "corvane/dictation/shortcut.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_dictation/permission.hpp"
#include "qarn_dictation/shortcut.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"

namespace corvane::dictation {
namespace {

using nlohmann::ordered_json;
namespace ds = qarn_dictation::settings;
using qarn_support::Result;

// One patch key: null keeps the field absent; a value of another kind
// refuses the whole patch with the key and what it takes.
template <class T>
std::optional<std::string> take(const nlohmann::json& value, std::string_view key, std::optional<T>& field,
                                std::string_view wanted, std::optional<T> (*from_text)(std::string_view) = nullptr) {
  if (value.is_null()) return std::nullopt;
  const std::string refusal = fmt::format("`{}`: expected {}", key, wanted);
  if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return refusal;
    field = value.get<bool>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return refusal;
    field = value.get<std::string>();
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    if (!value.is_array() || !std::ranges::all_of(value, [](const auto& item) { return item.is_string(); }))
      return refusal;
    field = value.get<std::vector<std::string>>();
  } else {
    if (!value.is_string()) return refusal;
    field = from_text(value.get<std::string>());
    if (!field) return refusal;
  }
  return std::nullopt;
}

template <class T>
ordered_json or_null(const std::optional<T>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

std::string dump(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

bool restricted_mode(const Shared& shared) {
  auto state = shared.app.states().get<state::AppState>();
  return state && state->settings().work_pc_mode;
}

// The settings with the patch applied; the chord error's text when its
// shortcut is no valid chord.
Result<ds::DictationSettings, std::string> patched(ds::DictationSettings settings, const DictationPatch& patch) {
  if (patch.enabled) settings.enabled = *patch.enabled;
  if (patch.shortcut) {
    if (qarn_support::trim(*patch.shortcut).empty()) {
      settings.shortcut.reset();
    } else {
      auto canonical = qarn_dictation::shortcut::canonical(*patch.shortcut);
      if (!canonical) return std::unexpected(std::string(qarn_dictation::shortcut::message(canonical.error())));
      settings.shortcut = std::move(*canonical);
    }
  }
  if (patch.mode) settings.mode = *patch.mode;
  if (patch.output) settings.output = *patch.output;
  if (patch.paste_on_work_pc) settings.paste_on_work_pc = *patch.paste_on_work_pc;
  if (patch.restore_clipboard) settings.restore_clipboard = *patch.restore_clipboard;
  if (patch.words) settings.words = ds::DictationSettings::clean_words(*patch.words);
  if (patch.keep_warm) settings.keep_warm = *patch.keep_warm;
  if (patch.history) settings.history = *patch.history;
  if (patch.skip_in_meetings) settings.skip_in_meetings = *patch.skip_in_meetings;
  // AI clean-up is not offered: whatever the page sends, it stays off.
  if (patch.ai_cleanup) settings.ai_cleanup = false;
  return settings;
}

}  // namespace

Result<DictationPatch, std::string> DictationPatch::read(std::string_view json_text) {
  const auto document = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::unexpected(std::string("expected a dictation settings object"));
  DictationPatch patch;
  for (const auto& [key, value] : document.items()) {
    std::optional<std::string> refused;
    if (key == "enabled") refused = take(value, key, patch.enabled, "true or false");
    else if (key == "shortcut") refused = take(value, key, patch.shortcut, "a text");
    else if (key == "mode") refused = take(value, key, patch.mode, R"("hold" or "toggle")", ds::mode_from_text);
    else if (key == "output") refused = take(value, key, patch.output, R"("paste" or "copy")", ds::output_from_text);
    else if (key == "pasteOnWorkPc") refused = take(value, key, patch.paste_on_work_pc, "true or false");
    else if (key == "restoreClipboard") refused = take(value, key, patch.restore_clipboard, "true or false");
    else if (key == "words") refused = take(value, key, patch.words, "a list of texts");
    else if (key == "keepWarm")
      refused = take(value, key, patch.keep_warm, R"("off", "m5", "m15", "h1" or "always")", ds::keep_warm_from_text);
    else if (key == "history")
      refused = take(value, key, patch.history, R"("off", "day", "week", "month" or "forever")",
                     ds::history_keep_from_text);
    else if (key == "skipInMeetings") refused = take(value, key, patch.skip_in_meetings, "true or false");
    else if (key == "aiCleanup") refused = take(value, key, patch.ai_cleanup, "true or false");
    if (refused) return std::unexpected(std::move(*refused));
  }
  return patch;
}

std::string to_json(const DictationView& view) {
  ordered_json out;
  out["enabled"] = view.enabled;
  out["shortcut"] = view.shortcut;
  out["shortcutDisplay"] = view.shortcut_display;
  out["shortcutRegistered"] = view.shortcut_registered;
  out["shortcutProblem"] = or_null(view.shortcut_problem);
  out["mode"] = ds::to_text(view.mode);
  out["output"] = ds::to_text(view.output);
  out["effectiveOutput"] = ds::to_text(view.effective_output);
  out["workPcNotice"] = or_null(view.work_pc_notice);
  out["pasteOnWorkPc"] = view.paste_on_work_pc;
  out["restoreClipboard"] = view.restore_clipboard;
  out["words"] = view.words;
  out["keepWarm"] = ds::to_text(view.keep_warm);
  out["history"] = ds::to_text(view.history);
  out["skipInMeetings"] = view.skip_in_meetings;
  out["aiCleanup"] = view.ai_cleanup;
  out["aiCleanupAvailable"] = false;
  out["platform"] = "linux";
  out["supported"] = true;
  out["unsupportedReason"] = nullptr;
  out["accessibilityNeeded"] = view.accessibility_needed;
  out["micAccess"] = view.mic_access;
  out["modelReady"] = view.model_ready;
  return dump(out);
}

std::string to_json(const ShortcutCheck& check) {
  ordered_json out;
  out["canonical"] = or_null(check.canonical);
  out["display"] = or_null(check.display);
  out["ok"] = check.ok;
  out["taken"] = check.taken;
  out["conflict"] = or_null(check.conflict);
  out["error"] = or_null(check.error);
  return dump(out);
}

DictationView view(const Shared& shared) {
  const auto settings = shared.settings();
  Registration registration;
  {
    std::lock_guard lock(shared.registration_mutex);
    registration = shared.registration;
  }
  const bool restricted = restricted_mode(shared);

  DictationView out;
  out.enabled = settings.enabled;
  out.shortcut = registration.registered.value_or(
      registration.paused.value_or(settings.shortcut.value_or(std::string(kFirstChord))));
  out.shortcut_display = display(out.shortcut);
  out.shortcut_registered = registration.registered || registration.paused;
  out.shortcut_problem = registration.problem;
  out.mode = settings.mode;
  out.output = settings.output;
  const bool forced_copy = restricted && settings.output == ds::Output::Paste && !settings.paste_on_work_pc;
  out.effective_output = forced_copy ? ds::Output::Copy : settings.output;
  if (forced_copy) out.work_pc_notice = std::string(kPasteNotice);
  else if (restricted && settings.paste_on_work_pc) out.work_pc_notice = std::string(kPasteOnNotice);
  else if (restricted) out.work_pc_notice = std::string(kCopyNotice);
  out.paste_on_work_pc = settings.paste_on_work_pc;
  out.restore_clipboard = settings.restore_clipboard;
  out.words = settings.words;
  out.keep_warm = settings.keep_warm;
  out.history = settings.history;
  out.skip_in_meetings = settings.skip_in_meetings;
  out.ai_cleanup = settings.ai_cleanup;
  out.accessibility_needed = qarn_dictation::permission::accessibility_needed();
  auto mic = qarn_dictation::permission::Access::Granted;
  if (auto state = shared.app.states().get<state::AppState>(); state && state->sound_server)
    mic = qarn_dictation::permission::microphone(*state->sound_server);
  out.mic_access = std::string(qarn_dictation::permission::to_text(mic));
  out.model_ready = shared.model_ready();
  return out;
}

Result<DictationView, std::string> apply_patch(const std::shared_ptr<Shared>& shared, const DictationPatch& patch) {
  const auto in_force = shared->settings();
  auto next = patched(in_force, patch);
  if (!next) return std::unexpected(std::move(next.error()));

  const std::string desired = next->shortcut.value_or(std::string(kFirstChord));
  std::optional<std::string> current;
  bool was_paused = false;
  {
    std::lock_guard lock(shared->registration_mutex);
    current = shared->registration.registered;
    was_paused = !current && shared->registration.paused;
    if (was_paused) current = shared->registration.paused;
  }
  const bool leave_alone = next->enabled == in_force.enabled && (!patch.shortcut || current == desired);
  if (!leave_alone) {
    std::optional<std::string> taken;
    {
      std::lock_guard lock(shared->registration_mutex);
      taken = std::exchange(shared->registration.registered, std::nullopt);
      shared->registration.paused.reset();
    }
    if (taken) {
      if (auto gone = unregister_chord(shared->app, *taken); !gone)
        qarn_log::debug(kTarget, "unregister {}: {}", *taken, gone.error());
    }
    ++shared->pause_gen;
    if (next->enabled) {
      if (auto registered = on_key(shared, desired); !registered) {
        bool back = false;
        if (taken) back = on_key(shared, *taken).has_value();
        {
          std::lock_guard lock(shared->registration_mutex);
          if (back) shared->registration.registered = taken;
          if (was_paused) shared->registration.paused = current;
        }
        qarn_log::warn(kTarget, "cannot register {}: {}", desired, registered.error());
        return std::unexpected(fmt::format(fmt::runtime(kTakenByAnotherApp), display(desired)));
      }
      {
        std::lock_guard lock(shared->registration_mutex);
        shared->registration = Registration{.registered = desired};
      }
      if (!next->shortcut) next->shortcut = desired;
    }
  }
  if (in_force.enabled && !next->enabled) shared->send(controller::Msg{controller::Msg::Cancel{}});

  if (auto saved = next->save(qarn_dictation::settings::path_beside(shared->settings_path)); !saved)
    return std::unexpected(saved.error().message());
  shared->warm.set_keep_warm(next->keep_warm);
  shared->warm.set_max_len(next->max_len());
  {
    std::lock_guard lock(shared->settings_mutex);
    shared->settings_value = *next;
  }
  shared->send(controller::Msg{controller::Msg::SettingsChanged{}});
  if (patch.history) prune_history(*shared);
  return view(*shared);
}

ShortcutCheck check_shortcut(const Shared& shared, std::string_view text) {
  auto chord = qarn_dictation::shortcut::Chord::parse_valid(text);
  if (!chord) return ShortcutCheck{.error = std::string(qarn_dictation::shortcut::message(chord.error()))};
  ShortcutCheck check;
  check.canonical = chord->text();
  check.display = chord->display(qarn_dictation::shortcut::kThisPlatform);
  std::optional<std::string> registered;
  {
    std::lock_guard lock(shared.registration_mutex);
    registered = shared.registration.registered;
  }
  check.taken = registered != check.canonical && chord_taken(shared.app, *check.canonical);
  check.ok = !check.taken;
  if (auto conflict = chord->known_conflict()) check.conflict = std::string(*conflict);
  return check;
}

}  // namespace corvane::dictation
