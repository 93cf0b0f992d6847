#include "qarn_dictation/settings.hpp"

#include <algorithm>
#include <limits>

#include "qarn_core/library/atomic_file.hpp"
#include "qarn_core/settings/json_value.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/enum_table.hpp"
#include "qarn_support/text.hpp"

namespace qarn_dictation::settings {
namespace {

namespace fs = std::filesystem;
using qarn_core::json_value::Json;

constexpr std::string_view kTarget = "qarn_dictation::settings";

// The file's keys, in the order they are written.
constexpr std::string_view kEnabled = "enabled";
constexpr std::string_view kShortcut = "shortcut";
constexpr std::string_view kMode = "mode";
constexpr std::string_view kOutput = "output";
constexpr std::string_view kPasteOnWorkPc = "paste_on_work_pc";
constexpr std::string_view kRestoreClipboard = "restore_clipboard";
constexpr std::string_view kWords = "words";
constexpr std::string_view kKeepWarm = "keep_warm";
constexpr std::string_view kHistory = "history";
constexpr std::string_view kSkipInMeetings = "skip_in_meetings";
constexpr std::string_view kAiCleanup = "ai_cleanup";
constexpr std::string_view kMaxSeconds = "max_seconds";

constexpr qarn_support::EnumTable<Mode, 2> kModeTexts{"Mode", {{Mode::Hold, "hold"}, {Mode::Toggle, "toggle"}}};
constexpr qarn_support::EnumTable<Output, 2> kOutputTexts{"Output",
                                                          {{Output::Paste, "paste"}, {Output::Copy, "copy"}}};
constexpr qarn_support::EnumTable<KeepWarm, 5> kKeepWarmTexts{"KeepWarm",
                                                              {{KeepWarm::Off, "off"},
                                                               {KeepWarm::M5, "m5"},
                                                               {KeepWarm::M15, "m15"},
                                                               {KeepWarm::H1, "h1"},
                                                               {KeepWarm::Always, "always"}}};
constexpr qarn_support::EnumTable<HistoryKeep, 5> kHistoryTexts{"HistoryKeep",
                                                                {{HistoryKeep::Off, "off"},
                                                                 {HistoryKeep::Day, "day"},
                                                                 {HistoryKeep::Week, "week"},
                                                                 {HistoryKeep::Month, "month"},
                                                                 {HistoryKeep::Forever, "forever"}}};

constexpr std::uint32_t kShortestTake = 5;
constexpr std::uint32_t kLongestTake = 1800;

using ReadResult = qarn_core::Result<DictationSettings>;

qarn_core::Result<std::uint32_t> read_max_seconds(const Json& value, std::string_view where) {
  // Whole numbers only: -1, 1.5 and 1.0 are refused alike.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  return qarn_core::fail(
      qarn_core::json_value::wrong_type(where, "a whole number from 0 to 4294967295", value));
}

// The record as the file gives it; any bad value fails the whole file.
ReadResult from_value(const Json& value) {
  using namespace qarn_core::json_value;
  if (!value.is_object()) return qarn_core::fail(wrong_type("dictation settings", "an object", value));
  DictationSettings s;
  for (const auto& [key, v] : value.items()) {
    if (key == kEnabled) s.enabled = QARN_TRY(read_bool(v, key));
    else if (key == kShortcut) s.shortcut = QARN_TRY(read_optional_string(v, key));
    else if (key == kMode) s.mode = QARN_TRY(read_enum(v, key, kModeTexts));
    else if (key == kOutput) s.output = QARN_TRY(read_enum(v, key, kOutputTexts));
    else if (key == kPasteOnWorkPc) s.paste_on_work_pc = QARN_TRY(read_bool(v, key));
    else if (key == kRestoreClipboard) s.restore_clipboard = QARN_TRY(read_bool(v, key));
    else if (key == kWords) s.words = QARN_TRY(read_string_array(v, key));
    else if (key == kKeepWarm) s.keep_warm = QARN_TRY(read_enum(v, key, kKeepWarmTexts));
    else if (key == kHistory) s.history = QARN_TRY(read_enum(v, key, kHistoryTexts));
    else if (key == kSkipInMeetings) s.skip_in_meetings = QARN_TRY(read_bool(v, key));
    else if (key == kAiCleanup) s.ai_cleanup = QARN_TRY(read_bool(v, key));
    else if (key == kMaxSeconds) s.max_seconds = QARN_TRY(read_max_seconds(v, key));
    // Keys of newer builds are ignored (and gone at the next save).
  }
  return s;
}

ReadResult parse(std::string_view text) {
  const auto document = QARN_TRY(qarn_core::json_value::parse_document(text, /*refuse_duplicate_keys=*/true));
  return from_value(document);
}

std::uint64_t now_unix_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Keeps a file that does not read for the user to look at, out of the way of
// the next save.
void move_aside(const fs::path& path, std::string_view why) {
  fs::path aside = path;
  aside.replace_extension(fmt::format("json.unreadable-{}", now_unix_ms()));
  qarn_log::error(kTarget, "dictation settings {} unreadable ({}); moved to {}", path.string(), why, aside.string());
  std::error_code ec;
  fs::rename(path, aside, ec);
  if (ec) qarn_log::error(kTarget, "cannot move the dictation settings aside: {}", ec.message());
}

}  // namespace

std::string_view to_text(Mode value) { return kModeTexts.text(value); }
std::string_view to_text(Output value) { return kOutputTexts.text(value); }
std::string_view to_text(KeepWarm value) { return kKeepWarmTexts.text(value); }
std::string_view to_text(HistoryKeep value) { return kHistoryTexts.text(value); }
std::optional<Mode> mode_from_text(std::string_view text) { return kModeTexts.find(text); }
std::optional<Output> output_from_text(std::string_view text) { return kOutputTexts.find(text); }
std::optional<KeepWarm> keep_warm_from_text(std::string_view text) { return kKeepWarmTexts.find(text); }
std::optional<HistoryKeep> history_keep_from_text(std::string_view text) { return kHistoryTexts.find(text); }

std::optional<std::chrono::milliseconds> linger_of(KeepWarm value) {
  using std::chrono::seconds;
  switch (value) {
    case KeepWarm::Off: return seconds(0);
    case KeepWarm::M5: return seconds(300);
    case KeepWarm::M15: return seconds(900);
    case KeepWarm::H1: return seconds(3600);
    case KeepWarm::Always: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::chrono::milliseconds> history_age(HistoryKeep value) {
  using std::chrono::milliseconds;
  switch (value) {
    case HistoryKeep::Off: return milliseconds(0);
    case HistoryKeep::Day: return milliseconds(86'400'000);
    case HistoryKeep::Week: return milliseconds(604'800'000);
    case HistoryKeep::Month: return milliseconds(2'592'000'000);
    case HistoryKeep::Forever: return std::nullopt;
  }
  return std::nullopt;
}

std::string SettingsError::message() const {
  if (const auto* code = std::get_if<std::error_code>(&cause_)) return fmt::format("io: {}", code->message());
  return fmt::format("json: {}", std::get<std::string>(cause_));
}

fs::path path_beside(const fs::path& path) { return path.parent_path() / kFileName; }

DictationSettings DictationSettings::load(const fs::path& path) {
  auto text = qarn_core::read_file(path);
  if (!text) {
    if (text.error().io_code() != std::errc::no_such_file_or_directory)
      qarn_log::error(kTarget, "cannot read {}: {}", path.string(), text.error().io_code().message());
    return {};
  }
  auto read = parse(*text);
  if (!read) {
    move_aside(path, read.error().message());
    return {};
  }
  return *read;
}

qarn_support::Result<std::string, SettingsError> DictationSettings::to_json() const {
  Json out = Json::object();
  out[kEnabled] = enabled;
  out[kShortcut] = qarn_core::json_value::or_null(shortcut);
  out[kMode] = to_text(mode);
  out[kOutput] = to_text(output);
  out[kPasteOnWorkPc] = paste_on_work_pc;
  out[kRestoreClipboard] = restore_clipboard;
  out[kWords] = Json(words);
  out[kKeepWarm] = to_text(keep_warm);
  out[kHistory] = to_text(history);
  out[kSkipInMeetings] = skip_in_meetings;
  out[kAiCleanup] = ai_cleanup;
  out[kMaxSeconds] = max_seconds;
  auto text = qarn_core::json_value::dump(out, 2);
  if (!text) return std::unexpected(SettingsError::json(text.error().message()));
  return *text;
}

qarn_support::Result<void, SettingsError> DictationSettings::save(const fs::path& path) const {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(SettingsError::io(ec));
  const auto text = QARN_TRY(to_json());
  auto written = qarn_core::write_file_atomic(path, text, 0666);
  if (!written) {
    const auto& error = written.error();
    if (error.file_failure() && error.io_code())
      return std::unexpected(SettingsError::io(error.io_code()));
    return std::unexpected(SettingsError::json(error.message()));
  }
  return {};
}

std::vector<std::string> DictationSettings::clean_words(const std::vector<std::string>& words) {
  std::vector<std::string> kept;
  for (const auto& word : words) {
    std::string joined;
    for (auto piece : qarn_support::split_space(word)) {
      if (!joined.empty()) joined += ' ';
      joined += piece;
    }
    if (joined.empty()) continue;
    const bool seen = std::ranges::any_of(
        kept, [&](const std::string& earlier) { return qarn_support::iequals_ascii(earlier, joined); });
    if (!seen) kept.push_back(std::move(joined));
  }
  return kept;
}

std::chrono::seconds DictationSettings::max_len() const {
  return std::chrono::seconds(std::clamp(max_seconds, kShortestTake, kLongestTake));
}

}  // namespace qarn_dictation::settings
