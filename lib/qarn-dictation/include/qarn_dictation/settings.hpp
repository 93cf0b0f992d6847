// Dictation's own settings, kept in `dictation.json` beside `settings.json`:
// the record, its four value sets, the file's exact form, and how it is
// loaded and saved. The start-up loads it once; the settings command changes
// a copy, cleans its vocabulary and saves it.
//
// Loading never fails: a missing file gives the defaults, and a file that
// does not read as a whole (a repeated key, a wrong type, an unknown
// spelling, text after the object) is moved aside under a name ending in the
// time and gives the defaults too, so the next save starts clean. Saving is
// atomic: a reader sees the old file or the new one.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "qarn_support/result.hpp"

namespace qarn_dictation::settings {

inline constexpr std::string_view kFileName = "dictation.json";

// How the shortcut works: talk while it is held, or press to start and again
// to stop.
enum class Mode { Hold, Toggle };
// Where the text goes: pasted into the frontmost program, or the clipboard.
enum class Output { Paste, Copy };
// How long the dictation engine stays loaded after its last use.
enum class KeepWarm { Off, M5, M15, H1, Always };
// How long dictation history rows are kept.
enum class HistoryKeep { Off, Day, Week, Month, Forever };

std::string_view to_text(Mode value);
std::string_view to_text(Output value);
std::string_view to_text(KeepWarm value);
std::string_view to_text(HistoryKeep value);
// Exact spellings only; none for any other text.
std::optional<Mode> mode_from_text(std::string_view text);
std::optional<Output> output_from_text(std::string_view text);
std::optional<KeepWarm> keep_warm_from_text(std::string_view text);
std::optional<HistoryKeep> history_keep_from_text(std::string_view text);

// The linger time of a keep-warm value; none for "always" (never released by
// time).
std::optional<std::chrono::milliseconds> linger_of(KeepWarm value);
// The age beyond which history rows are pruned: 0 for "off" (every row goes),
// none for "forever" (no pruning).
std::optional<std::chrono::milliseconds> history_age(HistoryKeep value);

// The failure of a save: "io: {}" or "json: {}".
class SettingsError {
 public:
  static SettingsError io(std::error_code code) { return SettingsError(code); }
  static SettingsError json(std::string text) { return SettingsError(std::move(text)); }

  bool is_io() const { return std::holds_alternative<std::error_code>(cause_); }
  std::string message() const;

 private:
  template <class Cause>
  explicit SettingsError(Cause cause) : cause_(std::move(cause)) {}
  std::variant<std::error_code, std::string> cause_;
};

// `path` with its last component replaced by "dictation.json".
std::filesystem::path path_beside(const std::filesystem::path& path);

// The contents of `dictation.json`; the members are the file's keys, in the
// order a saved file lists them. A default-built record is the first-run one.
struct DictationSettings {
  bool enabled = true;
  // A chord in its text form, unchecked here; none lets the start-up pick
  // its built-in chord.
  std::optional<std::string> shortcut;
  Mode mode = Mode::Hold;
  Output output = Output::Paste;
  // Paste even while Restricted mode is on, which otherwise forces copying.
  bool paste_on_work_pc = false;
  bool restore_clipboard = true;
  // Extra vocabulary added to the app's for each take.
  std::vector<std::string> words;
  KeepWarm keep_warm = KeepWarm::M15;
  HistoryKeep history = HistoryKeep::Week;
  // Mark a dictation spoken while a meeting records, so the meeting's
  // transcript leaves it out.
  bool skip_in_meetings = true;
  bool ai_cleanup = false;
  // The longest take before clamping; see max_len.
  std::uint32_t max_seconds = 300;

  // Never fails (see above); logs what went wrong but a missing file.
  static DictationSettings load(const std::filesystem::path& path);
  // Creates missing folders, then writes the file atomically.
  qarn_support::Result<void, SettingsError> save(const std::filesystem::path& path) const;
  // The file's text: two-space indentation, no newline at the end.
  qarn_support::Result<std::string, SettingsError> to_json() const;

  // Entries with white space collapsed to single spaces; empty ones and
  // repeats (ASCII letters compared without case) dropped; first spelling and
  // order kept.
  static std::vector<std::string> clean_words(const std::vector<std::string>& words);

  // The longest take: max_seconds clamped to 5 to 1800 seconds.
  std::chrono::seconds max_len() const;

  friend bool operator==(const DictationSettings&, const DictationSettings&) = default;
};

}  // namespace qarn_dictation::settings
