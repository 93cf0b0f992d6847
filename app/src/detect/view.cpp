// The settings screen's window onto `detect.json`: the record the screen shows (`DetectSettingsView`), the change
// record it sends (`DetectSettingsPatch`), and folding a checked change into new settings.
#include "corvane/detect/view.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "qarn_detect/apps.hpp"
#include "qarn_log/log.hpp"
#include "views/dto_json.hpp"

namespace corvane::detect::view {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
template <class T>
using Read = qarn_support::Result<T, std::string>;

constexpr std::array<std::string_view, 6> kPatchKeys = {"callDetection", "showCapsule", "startAtLogin",
                                                        "appRules",      "meetingRules", "alwaysOn"};
constexpr std::array<std::string_view, 4> kAlwaysOnKeys = {"enabled", "splitAfterMin", "keepAudioDays",
                                                           "pauseOnLock"};

bool known_app(std::string_view id) {
  for (const auto& [known_id, name] : qarn_detect::apps::known_apps())
    if (known_id == id) return true;
  return false;
}

// The sentence for an application whose rule would never fire here.
std::optional<std::string> not_recognised_note(std::string_view id, std::string_view name) {
  if (qarn_detect::apps::recognised_here(id)) return std::nullopt;
  return fmt::format(fmt::runtime(kNotRecognisedHere), name);
}

// The values of a record given as an object or as an array of exactly
// `keys.size()` values, in the keys' order; null where a key is missing.
template <std::size_t N>
Read<std::array<json, N>> fields(const json& value, const std::array<std::string_view, N>& keys,
                                 std::string_view record) {
  std::array<json, N> out;
  if (value.is_array()) {
    if (value.size() != N)
      return std::unexpected(fmt::format("invalid length {}, expected {} with {} elements", value.size(), record, N));
    for (std::size_t i = 0; i < N; ++i) out[i] = value[i];
    return out;
  }
  if (!value.is_object()) return std::unexpected(fmt::format("invalid type, expected {}", record));
  for (const auto& [key, item] : value.items()) {
    std::size_t i = 0;
    while (i < N && keys[i] != key) ++i;
    if (i == N) return std::unexpected(fmt::format("unknown field `{}` in {}", key, record));
    out[i] = item;
  }
  return out;
}

Read<std::optional<bool>> boolean(const json& value, std::string_view key) {
  if (value.is_null()) return std::optional<bool>();
  if (!value.is_boolean()) return std::unexpected(fmt::format("`{}`: invalid type, expected a boolean", key));
  return std::optional<bool>(value.get<bool>());
}

Read<std::optional<double>> number(const json& value, std::string_view key) {
  if (value.is_null()) return std::optional<double>();
  if (!value.is_number()) return std::unexpected(fmt::format("`{}`: invalid type, expected a number", key));
  return std::optional<double>(value.get<double>());
}

Read<AppRule> app_rule_word(const json& value) {
  for (AppRule rule : {AppRule::Ask, AppRule::Always, AppRule::Never})
    if (value.is_string() && value.get<std::string>() == qarn_detect::rules::to_text(rule)) return rule;
  return std::unexpected(fmt::format("unknown app rule {}, expected ask, always or never", value.dump()));
}

Read<std::optional<MeetingRule>> meeting_rule_word(const json& value) {
  if (value.is_null()) return std::optional<MeetingRule>();
  for (MeetingRule rule : {MeetingRule::Always, MeetingRule::Never})
    if (value.is_string() && value.get<std::string>() == qarn_detect::rules::to_text(rule))
      return std::optional<MeetingRule>(rule);
  return std::unexpected(fmt::format("unknown meeting rule {}, expected always, never or null", value.dump()));
}

Read<std::optional<AlwaysOnPatch>> always_on_patch(const json& value) {
  if (value.is_null()) return std::optional<AlwaysOnPatch>();
  auto read = fields(value, kAlwaysOnKeys, "struct AlwaysOnPatch");
  if (!read) return std::unexpected(std::move(read.error()));
  const auto& f = *read;
  auto enabled = boolean(f[0], kAlwaysOnKeys[0]);
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  auto split = number(f[1], kAlwaysOnKeys[1]);
  if (!split) return std::unexpected(std::move(split.error()));
  auto keep = number(f[2], kAlwaysOnKeys[2]);
  if (!keep) return std::unexpected(std::move(keep.error()));
  auto pause = boolean(f[3], kAlwaysOnKeys[3]);
  if (!pause) return std::unexpected(std::move(pause.error()));
  return std::optional<AlwaysOnPatch>(AlwaysOnPatch{*enabled, *split, *keep, *pause});
}

Read<DetectSettingsPatch> read_patch(const json& value) {
  auto read = fields(value, kPatchKeys, "struct DetectSettingsPatch");
  if (!read) return std::unexpected(std::move(read.error()));
  const auto& f = *read;
  DetectSettingsPatch patch;
  for (std::size_t i = 0; i < 3; ++i) {
    auto flag = boolean(f[i], kPatchKeys[i]);
    if (!flag) return std::unexpected(std::move(flag.error()));
    (i == 0 ? patch.call_detection : i == 1 ? patch.show_capsule : patch.start_at_login) = *flag;
  }
  if (!f[3].is_null()) {
    if (!f[3].is_object()) return std::unexpected(std::string("`appRules`: invalid type, expected a map"));
    std::map<std::string, AppRule> rules;
    for (const auto& [id, word] : f[3].items()) {
      auto rule = app_rule_word(word);
      if (!rule) return std::unexpected(std::move(rule.error()));
      rules[id] = *rule;
    }
    patch.app_rules = std::move(rules);
  }
  if (!f[4].is_null()) {
    if (!f[4].is_object()) return std::unexpected(std::string("`meetingRules`: invalid type, expected a map"));
    std::map<std::string, std::optional<MeetingRule>> rules;
    for (const auto& [title, word] : f[4].items()) {
      auto rule = meeting_rule_word(word);
      if (!rule) return std::unexpected(std::move(rule.error()));
      rules[title] = *rule;
    }
    patch.meeting_rules = std::move(rules);
  }
  auto always_on = always_on_patch(f[5]);
  if (!always_on) return std::unexpected(std::move(always_on.error()));
  patch.always_on = std::move(*always_on);
  return patch;
}

// A whole, non-negative number of the unsigned 32-bit range.
std::optional<std::uint32_t> whole_u32(double value) {
  if (!std::isfinite(value) || value < 0 || value != std::floor(value) ||
      value > static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

LoginState login(const Ctx& ctx, const DetectSettings& settings) {
  if (!ctx.supported) return {std::string(kLoginNotHere), false, false};
  if (ctx.restricted) return {std::string(kLoginRestricted), false, false};
  const bool value = settings.start_at_login.value_or(false);
  if (ctx.exe_target_ok) return {std::nullopt, value, true};
  return {std::string(kLoginMoveApp), value, value};
}

DetectSettingsView view(const DetectSettings& settings, const Ctx& ctx) {
  const LoginState state = login(ctx, settings);
  DetectSettingsView out{
      .supported = ctx.supported,
      .call_detection = settings.call_detection,
      .show_capsule = settings.show_capsule,
      .start_at_login = state.value,
      .start_at_login_allowed = state.allowed,
      .start_at_login_note = state.note,
  };
  for (const auto& [id, name] : qarn_detect::apps::known_apps())
    out.app_rules.push_back({std::string(id), std::string(name), settings.app_rule(id), not_recognised_note(id, name)});
  for (const auto& [title, rule] : settings.meeting_rules) out.meeting_rules.push_back({title, rule});
  const auto& on = settings.always_on;
  out.always_on = {on.enabled, on.split_after_min, on.keep_audio_days, on.pause_on_lock};
  return out;
}

std::string to_json(const DetectSettingsView& view) {
  ordered_json apps = ordered_json::array();
  for (const auto& app : view.app_rules)
    apps.push_back({{"appId", app.app_id},
                    {"appName", app.app_name},
                    {"rule", qarn_detect::rules::to_text(app.rule)},
                    {"note", dto::or_null(app.note)}});
  ordered_json meetings = ordered_json::array();
  for (const auto& rule : view.meeting_rules)
    meetings.push_back({{"title", rule.title}, {"rule", qarn_detect::rules::to_text(rule.rule)}});
  const auto& on = view.always_on;
  const ordered_json out{
      {"supported", view.supported},
      {"callDetection", view.call_detection},
      {"showCapsule", view.show_capsule},
      {"startAtLogin", view.start_at_login},
      {"startAtLoginAllowed", view.start_at_login_allowed},
      {"startAtLoginNote", dto::or_null(view.start_at_login_note)},
      {"appRules", std::move(apps)},
      {"meetingRules", std::move(meetings)},
      {"alwaysOn",
       {{"enabled", on.enabled},
        {"splitAfterMin", on.split_after_min},
        {"keepAudioDays", on.keep_audio_days},
        {"pauseOnLock", on.pause_on_lock}}},
  };
  return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

qarn_support::Result<DetectSettingsPatch, std::string> parse_patch(std::string_view patch_json,
                                                                   std::string_view failure) {
  const json value = json::parse(patch_json, nullptr, /*allow_exceptions=*/false);
  auto patch = value.is_discarded() ? Read<DetectSettingsPatch>(std::unexpected(std::string("not JSON")))
                                    : read_patch(value);
  if (patch) return patch;
  qarn_log::warn(kTarget, "set_detect_settings: {}", patch.error());
  return std::unexpected(std::string(failure));
}

qarn_support::Result<DetectSettings, std::string> apply_patch(const DetectSettings& settings,
                                                              const DetectSettingsPatch& patch, const Ctx& ctx) {
  DetectSettings out = settings;
  if (patch.call_detection) out.call_detection = *patch.call_detection;
  if (patch.show_capsule) out.show_capsule = *patch.show_capsule;
  if (patch.start_at_login) {
    const LoginState state = login(ctx, out);
    if (*patch.start_at_login && !state.allowed)
      return std::unexpected(state.note.value_or(std::string(kLoginNotHere)));
    out.start_at_login = *patch.start_at_login;
  }
  if (patch.app_rules) {
    for (const auto& [id, rule] : *patch.app_rules) {
      if (!known_app(id)) return std::unexpected(std::string(kUnknownApp));
      if (rule != AppRule::Ask) {
        const auto* row = qarn_detect::apps::known(id);
        if (auto note = not_recognised_note(id, row->name)) return std::unexpected(std::move(*note));
      }
      if (rule == AppRule::Ask) out.app_rules.erase(id);
      else out.app_rules[id] = rule;
    }
  }
  if (patch.meeting_rules)
    for (const auto& [title, rule] : *patch.meeting_rules) out.set_meeting_rule(title, rule);
  if (patch.always_on) {
    const AlwaysOnPatch& on = *patch.always_on;
    if (on.enabled) out.always_on.enabled = *on.enabled;
    if (on.split_after_min) {
      const auto minutes = whole_u32(*on.split_after_min);
      if (!minutes || *minutes < 1 || *minutes > 30) return std::unexpected(std::string(kBadSplit));
      out.always_on.split_after_min = *minutes;
    }
    if (on.keep_audio_days) {
      const auto days = whole_u32(*on.keep_audio_days);
      if (!days) return std::unexpected(std::string(kBadKeepDays));
      out.always_on.keep_audio_days = *days;
    }
    if (on.pause_on_lock) out.always_on.pause_on_lock = *on.pause_on_lock;
  }
  return out;
}

}  // namespace corvane::detect::view
