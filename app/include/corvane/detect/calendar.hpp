// The calendar's part in call detection: a detected call borrows the title
// and the recording wish of the calendar meeting happening now in the same
// application (strong), or of the only meeting now that names no application
// (weak, and then only over a title that says nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/repo/calendar.hpp"
#include "qarn_detect/candidate.hpp"

namespace corvane::detect::calendar {

using qarn_core::repo::UpcomingMeeting;
using qarn_detect::detector::Candidate;

// The window the worker lists meetings in: two hours back, 15 minutes ahead.
inline constexpr std::int64_t kLookBackMs = 7'200'000;
inline constexpr std::int64_t kLookAheadMs = 900'000;

enum class Strength { Strong, Weak };

struct Match {
  const UpcomingMeeting* meeting = nullptr;
  Strength strength = Strength::Strong;
};

// The lower-case alphanumeric words of a text.
std::vector<std::string> words(std::string_view text);
// The text's alphanumeric characters, lower-cased, joined.
std::string squashed(std::string_view text);

// Whether the meeting's `source_app` names the candidate's application.
bool same_app(const Candidate& candidate, const UpcomingMeeting& meeting);
// Whether the candidate's title says nothing of its own.
bool placeholder_title(const Candidate& candidate);
std::optional<Match> matched(std::span<const UpcomingMeeting> meetings, const Candidate& candidate,
                             std::int64_t now);
// Each candidate with the matching meeting's title and recording wish.
std::vector<Candidate> apply(std::span<const UpcomingMeeting> meetings, std::vector<Candidate> candidates,
                             std::int64_t now);

}  // namespace corvane::detect::calendar
