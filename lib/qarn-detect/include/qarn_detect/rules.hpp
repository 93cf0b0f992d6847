// The settings of call detection, kept in `detect.json` in the data folder,
// and the rules that say what to do with a call the detector noticed. The
// detection service loads the file once at start-up, holds the record under
// its own lock and saves it after every change; the detector asks `decide`
// before it offers a call. Plain data and file input and output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/library/error.hpp"
#include "qarn_detect/segmenter.hpp"

namespace qarn_detect::detector {
struct Candidate;
struct Event;
}  // namespace qarn_detect::detector

namespace qarn_detect::rules {

using qarn_core::Result;

// What to do with a call of one application (an application without an
// entry counts as Ask), and the answer of `decide`.
enum class AppRule { Ask, Always, Never };
// What to do with a call of one meeting title.
enum class MeetingRule { Always, Never };

// "ask", "always", "never": how the file writes them.
std::string_view to_text(AppRule rule);
std::string_view to_text(MeetingRule rule);

struct AlwaysOnSettings {
  bool enabled = false;
  // Silence after which a conversation is closed; below 1 acts as 1.
  std::uint32_t split_after_min = 3;
  // How long conversations keep their audio; 0 keeps it for ever.
  std::uint32_t keep_audio_days = 30;
  bool pause_on_lock = true;
  // Least speech a conversation must hold, or it is dropped.
  std::uint32_t min_speech_s = 5;

  // The conversation splitter's configuration for these settings.
  segmenter::SegmenterConfig segmenter_config() const;

  friend bool operator==(const AlwaysOnSettings&, const AlwaysOnSettings&) = default;
};

struct DetectSettings {
  // The master switch: calls are offered only while it is on.
  bool call_detection = true;
  bool show_capsule = true;
  // Absent until the question of opening at login is settled.
  std::optional<bool> start_at_login;
  // Keyed by the known applications' ids; both maps in byte order.
  std::map<std::string, AppRule, std::less<>> app_rules;
  // Keyed by normalised meeting titles.
  std::map<std::string, MeetingRule, std::less<>> meeting_rules;
  // Detection is paused while the time (Unix milliseconds) is before this.
  std::optional<std::int64_t> paused_until_ms;
  AlwaysOnSettings always_on;

  // The settings in `path`. Never fails: a missing file gives the defaults;
  // one that cannot be read gives them with a warning; one that does not
  // parse is moved aside to "<path>.unreadable-<Unix ms>" so that the user's
  // content survives, and gives them too. Nothing is written.
  static DetectSettings load(const std::filesystem::path& path);
  // Writes the file atomically, making its folder when missing.
  Result<void> save(const std::filesystem::path& path) const;

  // The file's text: two-space indent, keys in declaration order, rule maps
  // in byte order, null for absent values, no final newline.
  Result<std::string> to_json() const;
  // Reads the file's text, strictly: a repeated key, a wrong type, a number
  // out of range or anything after the value fails.
  static Result<DetectSettings> from_json(std::string_view text);

  AppRule app_rule(std::string_view app_id) const;
  std::optional<MeetingRule> meeting_rule(std::string_view title) const;
  // Sets (or, without a rule, removes) the rule of a title; a title that
  // normalises to nothing is left alone.
  void set_meeting_rule(std::string_view title, std::optional<MeetingRule> rule);

  // What to do with a noticed call: a title rule first, then the
  // application's rule, then the calendar's wish; a bare browser is never
  // recorded without asking.
  AppRule decide(const detector::Candidate& candidate) const;

  // Stores a rule the detector learned (an AppRule or MeetingRule event);
  // answers whether anything changed. Other events change nothing.
  bool apply(const detector::Event& event);

  friend bool operator==(const DetectSettings&, const DetectSettings&) = default;
};

// A title as rules key it: white space collapsed to single spaces and
// trimmed, lower-cased by the full Unicode rules.
std::string normalize_title(std::string_view title);

}  // namespace qarn_detect::rules
