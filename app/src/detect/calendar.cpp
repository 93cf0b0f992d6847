// The calendar's part in call detection: a detected call borrows the current calendar meeting's title.
#include "corvane/detect/calendar.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "qarn_core/text/unicode.hpp"
#include "qarn_support/text.hpp"

namespace corvane::detect::calendar {
namespace {

using namespace std::string_view_literals;

constexpr std::int64_t kNoEndMs = 3'600'000;
constexpr std::int64_t kSoonMs = 600'000;
// Keys that name no application.
constexpr std::array kVagueKeys = {"phone"sv, "other"sv, "browser"sv, "unknown"sv};
// `source_app` values that name no application.
constexpr std::array kNoApp = {""sv, "-"sv, "na"sv, "n/a"sv, "none"sv, "other"sv, "unknown"sv};
// Web services whose "<name> call" is a title of no meeting.
constexpr std::array kServiceNames = {"Google Meet"sv, "Microsoft Teams"sv, "Zoom"sv,  "Webex"sv,
                                      "Whereby"sv,     "Jitsi Meet"sv,      "Slack"sv, "Discord"sv};

// Calls `piece` with each lower-cased alphanumeric code point, and with
// none at every other character.
template <class F>
void each_alnum(std::string_view text, F&& piece) {
  std::int32_t offset = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (offset < length) {
    UChar32 c = 0;
    U8_NEXT(text.data(), offset, length, c);
    if (c >= 0 && u_isalnum(c)) {
      char buffer[U8_MAX_LENGTH];
      std::int32_t size = 0;
      UBool error = false;
      U8_APPEND(buffer, size, U8_MAX_LENGTH, u_tolower(c), error);
      (void)error;  // a lower-cased code point always fits
      piece(std::string_view(buffer, static_cast<std::size_t>(size)));
    } else {
      piece(std::string_view());
    }
  }
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  if (a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
  return a + b;
}

bool on_now(const UpcomingMeeting& meeting, std::int64_t now) {
  const std::int64_t end = meeting.ends_at.value_or(saturating_add(meeting.starts_at, kNoEndMs));
  return meeting.starts_at <= now && now < end;
}

bool starts_soon(const UpcomingMeeting& meeting, std::int64_t now) {
  return now < meeting.starts_at && static_cast<std::uint64_t>(meeting.starts_at) - static_cast<std::uint64_t>(now) <=
                                        static_cast<std::uint64_t>(kSoonMs);
}

bool names_no_app(const UpcomingMeeting& meeting) {
  if (!meeting.source_app) return true;
  const std::string value = qarn_core::unicode_lower(qarn_support::trim(*meeting.source_app));
  return std::ranges::find(kNoApp, value) != kNoApp.end();
}

std::uint64_t distance(std::int64_t a, std::int64_t b) {
  return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

}  // namespace

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> found;
  std::string current;
  each_alnum(text, [&](std::string_view piece) {
    if (!piece.empty()) {
      current.append(piece);
    } else if (!current.empty()) {
      found.push_back(std::move(current));
      current.clear();
    }
  });
  if (!current.empty()) found.push_back(std::move(current));
  return found;
}

std::string squashed(std::string_view text) {
  std::string out;
  each_alnum(text, [&](std::string_view piece) { out.append(piece); });
  return out;
}

bool same_app(const Candidate& candidate, const UpcomingMeeting& meeting) {
  if (!meeting.source_app) return false;
  std::vector<std::string_view> keys;
  for (std::string_view key : {std::string_view(candidate.app_id), std::string_view(candidate.source)})
    if (!key.empty() && std::ranges::find(kVagueKeys, key) == kVagueKeys.end()) keys.push_back(key);
  for (const auto& word : words(*meeting.source_app))
    if (std::ranges::find(keys, word) != keys.end()) return true;
  const std::string app = squashed(*meeting.source_app);
  return !app.empty() && app == squashed(candidate.app_name);
}

bool placeholder_title(const Candidate& candidate) {
  if (!candidate.title) return true;
  const std::string_view trimmed = qarn_support::trim(*candidate.title);
  if (trimmed.empty()) return true;
  const std::string title = qarn_core::unicode_lower(trimmed);
  if (title == qarn_core::unicode_lower(candidate.app_name) + " call") return true;
  return std::ranges::any_of(kServiceNames,
                             [&](std::string_view name) { return title == qarn_core::unicode_lower(name) + " call"; });
}

std::optional<Match> matched(std::span<const UpcomingMeeting> meetings, const Candidate& candidate,
                             std::int64_t now) {
  const UpcomingMeeting* best = nullptr;
  for (const auto& meeting : meetings) {
    if (!same_app(candidate, meeting) || !(on_now(meeting, now) || starts_soon(meeting, now))) continue;
    if (!best) {
      best = &meeting;
      continue;
    }
    const auto d = distance(meeting.starts_at, now);
    const auto best_d = distance(best->starts_at, now);
    if (d < best_d || (d == best_d && meeting.starts_at < best->starts_at)) best = &meeting;
  }
  if (best) return Match{best, Strength::Strong};

  const UpcomingMeeting* only = nullptr;
  for (const auto& meeting : meetings) {
    if (!on_now(meeting, now)) continue;
    if (only) return std::nullopt;  // several meetings now: none is the call's
    only = &meeting;
  }
  if (only && names_no_app(*only)) return Match{only, Strength::Weak};
  return std::nullopt;
}

std::vector<Candidate> apply(std::span<const UpcomingMeeting> meetings, std::vector<Candidate> candidates,
                             std::int64_t now) {
  for (auto& candidate : candidates) {
    const auto match = matched(meetings, candidate, now);
    if (!match) continue;
    std::optional<std::string> title = match->meeting->title;
    if (match->strength == Strength::Weak && !placeholder_title(candidate)) title.reset();
    candidate = candidate.with_calendar(title, match->meeting->auto_record);
  }
  return candidates;
}

}  // namespace corvane::detect::calendar
