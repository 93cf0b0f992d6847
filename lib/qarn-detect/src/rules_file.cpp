// The file `detect.json`: its written and read forms, loading with the
// unreadable file moved aside, and the atomic save.
#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

#include "qarn_core/library/atomic_file.hpp"
#include "qarn_core/settings/json_value.hpp"
#include "qarn_detect/rules.hpp"
#include "qarn_log/log.hpp"

namespace qarn_detect::rules {
namespace {

using qarn_core::Error;
using qarn_core::fail;
using qarn_core::json_value::Json;
namespace json_value = qarn_core::json_value;

constexpr std::string_view kLogTarget = "qarn_detect::rules";

// The keys, in the order they are written and the order of the array form.
constexpr std::string_view kCallDetection = "call_detection";
constexpr std::string_view kShowCapsule = "show_capsule";
constexpr std::string_view kStartAtLogin = "start_at_login";
constexpr std::string_view kAppRules = "app_rules";
constexpr std::string_view kMeetingRules = "meeting_rules";
constexpr std::string_view kPausedUntilMs = "paused_until_ms";
constexpr std::string_view kAlwaysOn = "always_on";
constexpr std::string_view kEnabled = "enabled";
constexpr std::string_view kSplitAfterMin = "split_after_min";
constexpr std::string_view kKeepAudioDays = "keep_audio_days";
constexpr std::string_view kPauseOnLock = "pause_on_lock";
constexpr std::string_view kMinSpeechS = "min_speech_s";

constexpr std::string_view kUnreadableSuffix = ".unreadable-";

constexpr qarn_support::EnumTable<AppRule, 3> kAppRuleTexts{
    "AppRule", {{AppRule::Ask, "ask"}, {AppRule::Always, "always"}, {AppRule::Never, "never"}}};
constexpr qarn_support::EnumTable<MeetingRule, 2> kMeetingRuleTexts{
    "MeetingRule", {{MeetingRule::Always, "always"}, {MeetingRule::Never, "never"}}};

std::string at(std::string_view where, std::string_view key) {
  return where.empty() ? std::string(key) : fmt::format("{}.{}", where, key);
}

Result<std::optional<bool>> read_optional_bool(const Json& value, std::string_view where) {
  if (value.is_null()) return std::optional<bool>();
  return std::optional<bool>(QARN_TRY(json_value::read_bool(value, where)));
}

// Whole numbers only: 1.5, -1 and "3" are refused.
Result<std::uint32_t> read_u32(const Json& value, std::string_view where) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  return fail(json_value::wrong_type(where, "an integer from 0 to 4294967295", value));
}

Result<std::optional<std::int64_t>> read_optional_i64(const Json& value, std::string_view where) {
  if (value.is_null()) return std::optional<std::int64_t>();
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max())
    return std::optional<std::int64_t>(static_cast<std::int64_t>(value.get<std::uint64_t>()));
  if (value.is_number_integer() && !value.is_number_unsigned())
    return std::optional<std::int64_t>(value.get<std::int64_t>());
  return fail(json_value::wrong_type(where, "a 64-bit integer or null", value));
}

// A rule is its word, or an object whose one member is the word with null:
// {"never": null}.
template <class Rule, std::size_t N>
Result<Rule> read_rule(const Json& value, std::string_view where, const qarn_support::EnumTable<Rule, N>& words) {
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null())
    if (auto rule = words.find(value.begin().key())) return *rule;
  if (value.is_string()) return json_value::read_enum(value, where, words);
  return fail(json_value::wrong_type(where, "a rule word", value));
}

template <class Rule, std::size_t N>
Result<std::map<std::string, Rule, std::less<>>> read_rules(const Json& value, std::string_view where,
                                                            const qarn_support::EnumTable<Rule, N>& words) {
  if (!value.is_object()) return fail(json_value::wrong_type(where, "an object", value));
  std::map<std::string, Rule, std::less<>> rules;
  for (const auto& [key, word] : value.items()) {
    const Rule rule = QARN_TRY(read_rule(word, at(where, key), words));
    rules.insert_or_assign(key, rule);
  }
  return rules;
}

// One key of a record and how its value is read into the record.
template <class Record>
struct Field {
  std::string_view key;
  Result<void> (*read)(const Json& value, std::string_view where, Record& record);
};

// A record is an object of its keys (unlisted keys skipped) or an array of
// its values in key order, missing ones at the end taking their defaults.
template <class Record, std::size_t N>
Result<Record> read_record(const Json& value, std::string_view where, const std::array<Field<Record>, N>& fields) {
  Record record;
  if (value.is_array()) {
    if (value.size() > N)
      return fail(Error::json(fmt::format("{}: {} values where at most {} are known", where, value.size(), N)));
    for (std::size_t i = 0; i < value.size(); ++i) QARN_CHECK(fields[i].read(value[i], at(where, fields[i].key), record));
    return record;
  }
  if (!value.is_object()) return fail(json_value::wrong_type(where, "an object or an array", value));
  for (const auto& [key, item] : value.items())
    for (const auto& field : fields)
      if (field.key == key) QARN_CHECK(field.read(item, at(where, key), record));
  return record;
}

// A field's reader: `read` the value and store it in `Member`.
template <class Record, auto Member, auto read>
Result<void> read_into(const Json& value, std::string_view where, Record& record) {
  record.*Member = QARN_TRY(read(value, where));
  return {};
}

using AO = AlwaysOnSettings;
const std::array<Field<AO>, 5> kAlwaysOnFields = {{
    {kEnabled, read_into<AO, &AO::enabled, json_value::read_bool>},
    {kSplitAfterMin, read_into<AO, &AO::split_after_min, read_u32>},
    {kKeepAudioDays, read_into<AO, &AO::keep_audio_days, read_u32>},
    {kPauseOnLock, read_into<AO, &AO::pause_on_lock, json_value::read_bool>},
    {kMinSpeechS, read_into<AO, &AO::min_speech_s, read_u32>},
}};

Result<std::map<std::string, AppRule, std::less<>>> read_app_rules(const Json& value, std::string_view where) {
  return read_rules(value, where, kAppRuleTexts);
}
Result<std::map<std::string, MeetingRule, std::less<>>> read_meeting_rules(const Json& value, std::string_view where) {
  return read_rules(value, where, kMeetingRuleTexts);
}
Result<AlwaysOnSettings> read_always_on(const Json& value, std::string_view where) {
  return read_record(value, where, kAlwaysOnFields);
}

using DS = DetectSettings;
const std::array<Field<DS>, 7> kSettingsFields = {{
    {kCallDetection, read_into<DS, &DS::call_detection, json_value::read_bool>},
    {kShowCapsule, read_into<DS, &DS::show_capsule, json_value::read_bool>},
    {kStartAtLogin, read_into<DS, &DS::start_at_login, read_optional_bool>},
    {kAppRules, read_into<DS, &DS::app_rules, read_app_rules>},
    {kMeetingRules, read_into<DS, &DS::meeting_rules, read_meeting_rules>},
    {kPausedUntilMs, read_into<DS, &DS::paused_until_ms, read_optional_i64>},
    {kAlwaysOn, read_into<DS, &DS::always_on, read_always_on>},
}};

template <class Record, std::size_t N>
bool names_field(const std::array<Field<Record>, N>& fields, std::string_view key) {
  return std::ranges::any_of(fields, [&](const auto& field) { return field.key == key; });
}

// The file's own keys must be given once; a repeated key it does not know,
// such as one a later version wrote, is skipped like any unknown key.
bool repeat_refused(json_value::KeyPath where, std::string_view key) {
  if (where.empty()) return names_field(kSettingsFields, key);
  return where.size() == 1 && where[0] == kAlwaysOn && names_field(kAlwaysOnFields, key);
}

template <class Rule>
Json rules_value(const std::map<std::string, Rule, std::less<>>& rules) {
  // The map is in byte order of its keys, and the object keeps that order.
  Json out = Json::object();
  for (const auto& [key, rule] : rules) out[key] = to_text(rule);
  return out;
}

std::uint64_t unix_ms_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

Result<std::string> DetectSettings::to_json() const {
  Json always = Json::object();
  always[kEnabled] = always_on.enabled;
  always[kSplitAfterMin] = always_on.split_after_min;
  always[kKeepAudioDays] = always_on.keep_audio_days;
  always[kPauseOnLock] = always_on.pause_on_lock;
  always[kMinSpeechS] = always_on.min_speech_s;

  Json out = Json::object();
  out[kCallDetection] = call_detection;
  out[kShowCapsule] = show_capsule;
  out[kStartAtLogin] = json_value::or_null(start_at_login);
  out[kAppRules] = rules_value(app_rules);
  out[kMeetingRules] = rules_value(meeting_rules);
  out[kPausedUntilMs] = json_value::or_null(paused_until_ms);
  out[kAlwaysOn] = std::move(always);
  return json_value::dump(out, 2);
}

Result<DetectSettings> DetectSettings::from_json(std::string_view text) {
  const auto document = QARN_TRY(json_value::parse_document_refusing(text, repeat_refused));
  return read_record(document, "", kSettingsFields);
}

DetectSettings DetectSettings::load(const std::filesystem::path& path) {
  const auto text = qarn_core::read_file(path);
  if (!text) {
    if (text.error().io_code() != std::errc::no_such_file_or_directory)
      qarn_log::warn(kLogTarget, "detect settings {}: {}; using defaults", path.string(), text.error().message());
    return {};
  }
  auto settings = from_json(*text);
  if (settings) return std::move(*settings);

  // Kept under a new name: the next start does not meet it again, and the
  // user's content survives.
  auto aside = path;
  aside += fmt::format("{}{}", kUnreadableSuffix, unix_ms_now());
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  if (!ec)
    qarn_log::warn(kLogTarget, "detect settings {} did not parse ({}); moved to {} and using defaults", path.string(),
                   settings.error().message(), aside.string());
  else
    qarn_log::warn(kLogTarget, "detect settings {} did not parse ({}) and could not be moved aside ({}); using defaults",
                   path.string(), settings.error().message(), ec.message());
  return {};
}

Result<void> DetectSettings::save(const std::filesystem::path& path) const {
  const auto text = QARN_TRY(to_json());
  const auto folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(Error::io(ec, folder.string()));
  }
  QARN_CHECK(qarn_core::write_file_atomic(path, text, 0666));
  // The rename is durable only once the folder is flushed too.
  if (!folder.empty()) QARN_CHECK(qarn_core::sync_folder(folder));
  return {};
}

}  // namespace qarn_detect::rules
