// What the dictation settings page reads and writes: the patch it sends,
// the view it shows, the shortcut check it runs before saving a chord, and
// the application of a patch, which re-registers the global shortcut when
// the chord or `enabled` changes. Everything here runs on the main thread,
// where the commands and the shortcut registry live.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/dictation/shared.hpp"
#include "qarn_dictation/settings.hpp"
#include "qarn_support/result.hpp"

namespace corvane::dictation {

inline constexpr std::string_view kTakenByAnotherApp = "{} is taken by another app.";
inline constexpr std::string_view kPasteNotice =
    "Restricted mode is on, so dictation copies the text. Paste it with Ctrl+V.";
inline constexpr std::string_view kPasteOnNotice = "Restricted mode is on, and paste is on for this computer.";
inline constexpr std::string_view kCopyNotice = "Restricted mode is on, so dictation copies the text unless paste is on.";

// The argument `patch` of `set_dictation_settings`: every key optional, null
// as absent; an unknown enumerated spelling or a wrong type refuses it whole.
struct DictationPatch {
  std::optional<bool> enabled;
  std::optional<std::string> shortcut;
  std::optional<qarn_dictation::settings::Mode> mode;
  std::optional<qarn_dictation::settings::Output> output;
  std::optional<bool> paste_on_work_pc;
  std::optional<bool> restore_clipboard;
  std::optional<std::vector<std::string>> words;
  std::optional<qarn_dictation::settings::KeepWarm> keep_warm;
  std::optional<qarn_dictation::settings::HistoryKeep> history;
  std::optional<bool> skip_in_meetings;
  std::optional<bool> ai_cleanup;

  static qarn_support::Result<DictationPatch, std::string> read(std::string_view json_text);
};

struct DictationView {
  bool enabled = true;
  std::string shortcut;
  std::string shortcut_display;
  bool shortcut_registered = false;
  std::optional<std::string> shortcut_problem;
  qarn_dictation::settings::Mode mode = qarn_dictation::settings::Mode::Hold;
  qarn_dictation::settings::Output output = qarn_dictation::settings::Output::Paste;
  qarn_dictation::settings::Output effective_output = qarn_dictation::settings::Output::Paste;
  std::optional<std::string> work_pc_notice;
  bool paste_on_work_pc = false;
  bool restore_clipboard = true;
  std::vector<std::string> words;
  qarn_dictation::settings::KeepWarm keep_warm = qarn_dictation::settings::KeepWarm::M15;
  qarn_dictation::settings::HistoryKeep history = qarn_dictation::settings::HistoryKeep::Week;
  bool skip_in_meetings = true;
  bool ai_cleanup = false;
  bool accessibility_needed = false;
  std::string mic_access;
  bool model_ready = false;
};
// The page's keys in order; `aiCleanupAvailable` false, `platform` "linux",
// `supported` true and `unsupportedReason` null are fixed.
std::string to_json(const DictationView& view);

struct ShortcutCheck {
  std::optional<std::string> canonical;
  std::optional<std::string> display;
  bool ok = false;
  bool taken = false;
  std::optional<std::string> conflict;
  std::optional<std::string> error;
};
std::string to_json(const ShortcutCheck& check);

// The settings in force, the shortcut's registration, Restricted mode and
// the permissions as the page shows them.
DictationView view(const Shared& shared);

// Applies and saves the patch; the error sentence leaves the settings in
// force (and the shortcut) as they were, but for a failed save after a
// re-registration.
qarn_support::Result<DictationView, std::string> apply_patch(const std::shared_ptr<Shared>& shared,
                                                             const DictationPatch& patch);

// Whether the chord text is one dictation could use; changes nothing.
ShortcutCheck check_shortcut(const Shared& shared, std::string_view text);

}  // namespace corvane::dictation
