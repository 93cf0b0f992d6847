// The settings screen's window onto `detect.json`: the record the screen
// shows (`DetectSettingsView`), the change record it sends
// (`DetectSettingsPatch`), and folding a checked change into new settings.
// Pure computation: no file, no lock, nothing started. The one rule of how
// the start-at-login switch is shown and whether it may be turned on lives
// here too (`login`).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/detect/service.hpp"
#include "qarn_detect/rules.hpp"
#include "qarn_support/result.hpp"

namespace corvane::detect::view {

inline constexpr std::string_view kTarget = "corvane::detect::view";

inline constexpr std::string_view kLoginNotHere = "Start at login is not on this platform yet.";
inline constexpr std::string_view kLoginRestricted =
    "Off while Restricted mode is on, so Orvek never opens at login by itself.";
inline constexpr std::string_view kLoginMoveApp = "Move Orvek to its install folder to open it at login.";
inline constexpr std::string_view kUnknownApp = "That app is not one Orvek knows.";
inline constexpr std::string_view kBadSplit = "Split after must be 1 to 30 minutes.";
inline constexpr std::string_view kBadKeepDays = "Keep audio must be a whole number of days, or 0 to keep it.";
// Shown beside, and refused for, an application this platform cannot tell
// apart; the placeholder is its name.
inline constexpr std::string_view kNotRecognisedHere =
    "Orvek cannot recognise {} on Linux. Its calls in a web browser follow that browser's rule.";

using service::Ctx;
using qarn_detect::rules::AppRule;
using qarn_detect::rules::DetectSettings;
using qarn_detect::rules::MeetingRule;

// How the start-at-login switch shows: its note, its value, and whether it
// may be turned on.
struct LoginState {
  std::optional<std::string> note;
  bool value = false;
  bool allowed = false;
  friend bool operator==(const LoginState&, const LoginState&) = default;
};

LoginState login(const Ctx& ctx, const DetectSettings& settings);

struct AppRuleView {
  std::string app_id;
  std::string app_name;
  AppRule rule = AppRule::Ask;
  // Why the application takes no rule here; none when it does.
  std::optional<std::string> note;
};

struct MeetingRuleView {
  std::string title;
  MeetingRule rule = MeetingRule::Always;
};

struct AlwaysOnView {
  bool enabled = false;
  std::uint32_t split_after_min = 0;
  std::uint32_t keep_audio_days = 0;
  bool pause_on_lock = false;
};

struct DetectSettingsView {
  bool supported = true;
  bool call_detection = true;
  bool show_capsule = true;
  bool start_at_login = false;
  bool start_at_login_allowed = false;
  std::optional<std::string> start_at_login_note;
  std::vector<AppRuleView> app_rules;
  std::vector<MeetingRuleView> meeting_rules;
  AlwaysOnView always_on;
};

// Compact JSON, camel-case keys in the record's order.
std::string to_json(const DetectSettingsView& view);

struct AlwaysOnPatch {
  std::optional<bool> enabled;
  // Read as any number; `apply_patch` checks the value.
  std::optional<double> split_after_min;
  std::optional<double> keep_audio_days;
  std::optional<bool> pause_on_lock;
};

struct DetectSettingsPatch {
  std::optional<bool> call_detection;
  std::optional<bool> show_capsule;
  std::optional<bool> start_at_login;
  std::optional<std::map<std::string, AppRule>> app_rules;
  // A title without a rule removes that title's rule.
  std::optional<std::map<std::string, std::optional<MeetingRule>>> meeting_rules;
  std::optional<AlwaysOnPatch> always_on;
};

DetectSettingsView view(const DetectSettings& settings, const Ctx& ctx);

// Reads the "patch" argument (one JSON value as text): an object of the six
// keys, or an array of six values in their order, null meaning no change. An
// unreadable patch logs "set_detect_settings: {}" with the reader's reason
// and gives `failure`.
qarn_support::Result<DetectSettingsPatch, std::string> parse_patch(std::string_view patch_json,
                                                                   std::string_view failure);

// The settings with the patch folded in, or the first refusal; `settings`
// itself is never changed.
qarn_support::Result<DetectSettings, std::string> apply_patch(const DetectSettings& settings,
                                                              const DetectSettingsPatch& patch, const Ctx& ctx);

}  // namespace corvane::detect::view
