#include "qarn_detect/title_rules.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "ascii_case.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/text.hpp"

namespace qarn_detect::apps {
namespace {

using qarn_core::unicode_lower;
using qarn_support::trim;

constexpr std::array<std::string_view, 3> kSeparators = {" - ", " \u2014 ", " \u2013 "};
// Suffixes also follow a bar, as in "Planning | Zoom".
constexpr std::array<std::string_view, 5> kSuffixSeparators = {" - ", " \u2014 ", " \u2013 ", " | ", "|"};

constexpr std::array<std::string_view, 19> kGenericNames = {
    "call",           "meet",           "zoom",          "webex",           "slack",
    "huddle",         "meeting",        "whereby",       "discord",         "jitsi meet",
    "google meet",    "zoom meeting",   "zoom webinar",  "webex meeting",   "zoom workplace",
    "webex meetings", "microsoft teams", "meeting controls", "cisco webex meetings"};

// Parts of a Teams title that name a window of the call rather than the call.
constexpr std::array<std::string_view, 10> kTeamsWindowParts = {
    "notification",         "meeting view",         "compact view",          "meeting window",
    "sharing toolbar",      "Sharing control bar",  "Meeting compact view",  "Compact meeting view",
    "Screen sharing toolbar", "Microsoft Teams Notification"};

// Teams' own pages: a window showing one of them is not in a meeting.
constexpr std::array<std::string_view, 21> kTeamsPages = {
    "Chat",     "Activity", "Calendar",      "Teams",   "Calls",       "Files",  "Apps",
    "OneDrive", "Assignments", "Settings",   "Microsoft Teams", "Meet", "Communities", "Copilot",
    "People",   "Notifications", "Search",   "Help",    "Planner",     "Approvals", "Shifts"};

constexpr std::array<std::string_view, 3> kWebexSuffixes = {"Cisco Webex Meetings", "Webex Meetings", "Webex"};

// Characters that some applications put into titles and that show nothing.
constexpr std::array<std::string_view, 5> kInvisible = {"\u200B", "\u200C", "\u200D", "\u2060", "\uFEFF"};
constexpr std::string_view kNoBreakSpace = "\u00A0";

// White space removed at one end only (Unicode White_Space, as trim).
std::string_view trim_end(std::string_view text) {
  const auto kept = trim(text);
  return kept.empty() ? std::string_view() : text.substr(0, static_cast<std::size_t>(kept.data() - text.data()) + kept.size());
}
std::string_view trim_start(std::string_view text) {
  const auto kept = trim(text);
  return kept.empty() ? std::string_view() : text.substr(static_cast<std::size_t>(kept.data() - text.data()));
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::vector<std::string_view> split_on(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

WebMeeting meeting(std::string_view service, std::optional<std::string> title = std::nullopt) {
  return WebMeeting{service, std::move(title)};
}

// A Google Meet part: its code is no name.
WebMeeting google_meet(std::string_view part) {
  if (is_meet_code(part)) return meeting("Google Meet");
  return meeting("Google Meet", named(part));
}

std::optional<std::string> first_suffix_part(std::string_view title, std::span<const std::string_view> suffixes) {
  for (auto suffix : suffixes)
    if (auto part = strip_suffix_part(title, suffix)) return part;
  return std::nullopt;
}

}  // namespace

std::string clean(std::string_view title) {
  std::string text(title);
  for (auto invisible : kInvisible) text = replace_all(std::move(text), invisible, "");
  text = replace_all(std::move(text), kNoBreakSpace, " ");
  std::string_view kept = trim(text);
  // An unread count in front, "(3) Inbox" or "(99+) Chat"; "()" and "(a)" stay.
  if (kept.starts_with('(')) {
    const auto close = kept.find(')');
    if (close != std::string_view::npos && close > 1 &&
        std::ranges::all_of(kept.substr(1, close - 1), [](char c) { return (c >= '0' && c <= '9') || c == '+'; }))
      kept = trim(kept.substr(close + 1));
  }
  return std::string(kept);
}

std::optional<std::pair<std::string, std::string>> split_last(std::string_view title) {
  std::size_t best = std::string_view::npos;
  std::size_t best_size = 0;
  for (auto separator : kSeparators) {
    const auto at = title.rfind(separator);
    if (at != std::string_view::npos && (best == std::string_view::npos || at > best)) {
      best = at;
      best_size = separator.size();
    }
  }
  if (best == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(trim_end(title.substr(0, best))), std::string(trim(title.substr(best + best_size)))};
}

std::optional<std::string> strip_suffix_part(std::string_view title, std::string_view suffix) {
  const std::string lower_title = unicode_lower(title);
  const std::string lower_suffix = unicode_lower(suffix);
  for (auto separator : kSuffixSeparators) {
    const std::string ending = std::string(separator) + lower_suffix;
    if (!lower_title.ends_with(ending) || ending.size() > title.size()) continue;
    // Lower-casing may change a character's length, so the cut must still
    // fall on a character boundary of the unchanged title.
    const auto cut = title.size() - ending.size();
    if (cut < title.size() && is_continuation_byte(title[cut])) continue;
    return std::string(trim_end(title.substr(0, cut)));
  }
  return std::nullopt;
}

std::string strip_more_pages(std::string_view title) {
  // ASCII lower-casing keeps every byte where it was, so positions carry over.
  const std::string lower = qarn_support::ascii_lower(title);
  std::string_view ending;
  if (lower.ends_with(" more pages")) ending = " more pages";
  else if (lower.ends_with(" more page")) ending = " more page";
  else return std::string(title);
  const auto ending_at = lower.size() - ending.size();
  const auto and_at = std::string_view(lower).substr(0, ending_at).rfind(" and ");
  if (and_at == std::string_view::npos) return std::string(title);
  const auto count = std::string_view(lower).substr(and_at + 5, ending_at - and_at - 5);
  if (count.empty() || !std::ranges::all_of(count, [](char c) { return c >= '0' && c <= '9'; }))
    return std::string(title);
  return std::string(trim_end(title.substr(0, and_at)));
}

std::optional<std::string> named(std::string_view text) {
  const auto trimmed = trim(text);
  const std::string lower = unicode_lower(trimmed);
  if (lower.empty() || std::ranges::find(kGenericNames, std::string_view(lower)) != kGenericNames.end())
    return std::nullopt;
  return std::string(trimmed);
}

bool is_meet_code(std::string_view text) {
  const auto groups = split_on(text, "-");
  constexpr std::array<std::size_t, 3> kGroupSizes = {3, 4, 3};
  if (groups.size() != kGroupSizes.size()) return false;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].size() != kGroupSizes[i]) return false;
    if (!std::ranges::all_of(groups[i], [](char c) { return c >= 'a' && c <= 'z'; })) return false;
  }
  return true;
}

std::optional<WebMeeting> web_meeting(std::string_view title) {
  const std::string lower = unicode_lower(title);
  const auto is = [&](std::initializer_list<std::string_view> words) {
    return std::ranges::find(words, std::string_view(lower)) != words.end();
  };

  if (is({"meet", "google meet"})) return meeting("Google Meet");
  // "Meet - abc-defg-hij" or "Meet – Weekly sync": Meet's own tab title.
  for (auto separator : kSeparators) {
    const std::string lead = "Meet" + std::string(trim_end(separator));
    if (title.starts_with(lead)) return google_meet(trim(title.substr(lead.size())));
  }
  if (auto part = strip_suffix_part(title, "Google Meet")) return google_meet(*part);

  // Teams in a tab decides alone: a Teams page that is no meeting is nothing.
  if (lower.contains("microsoft teams")) {
    auto name = teams_name(title);
    if (!name) return std::nullopt;
    return meeting("Microsoft Teams", std::move(name));
  }

  if (is({"zoom", "zoom webinar", "zoom workplace"}) || lower.starts_with("zoom meeting")) return meeting("Zoom");
  if (auto part = strip_suffix_part(title, "Zoom")) return meeting("Zoom", named(*part));

  if (is({"webex", "webex meeting", "webex meetings", "cisco webex meetings"})) return meeting("Webex");
  if (auto part = first_suffix_part(title, kWebexSuffixes)) return meeting("Webex", named(*part));

  if (is({"whereby"})) return meeting("Whereby");
  if (auto part = strip_suffix_part(title, "Whereby")) return meeting("Whereby", named(*part));

  if (is({"jitsi meet"})) return meeting("Jitsi Meet");
  if (auto part = strip_suffix_part(title, "Jitsi Meet")) return meeting("Jitsi Meet", named(*part));

  if (lower.contains("huddle") && lower.contains("slack")) return meeting("Slack", slack_huddle_name(title));

  if (is({"discord"}) || strip_suffix_part(title, "Discord")) return meeting("Discord");
  return std::nullopt;
}

std::optional<std::string> teams_name(std::string_view title) {
  std::vector<std::string_view> parts;
  for (auto piece : split_on(title, "|"))
    if (auto part = trim(piece); !part.empty()) parts.push_back(part);
  if (parts.size() < 2 || !unicode_lower(parts.back()).starts_with("microsoft teams")) return std::nullopt;
  for (auto part : parts) {
    if (equals_any_icase(part, kTeamsWindowParts)) continue;
    if (equals_any_icase(part, kTeamsPages) || part.contains('@')) return std::nullopt;
    return named(part);
  }
  return std::nullopt;
}

std::optional<std::string> webex_name(std::string_view title) {
  if (auto part = first_suffix_part(title, kWebexSuffixes)) return named(*part);
  if (unicode_lower(title).contains("personal room")) return named(title);
  return std::nullopt;
}

std::optional<std::string> slack_huddle_name(std::string_view title) {
  const auto without_slack = strip_suffix_part(title, "Slack");
  const std::string_view text = without_slack ? std::string_view(*without_slack) : title;
  for (auto dash_piece : split_on(text, " - ")) {
    for (auto bar_piece : split_on(dash_piece, " | ")) {
      const auto piece = trim(bar_piece);
      const std::string lower = unicode_lower(piece);
      const auto word = lower.find("huddle");
      if (word == std::string::npos) continue;
      // Only the first piece that names a huddle counts.
      const auto rest = trim_start(std::string_view(lower).substr(word + 6));
      const bool names_it = rest.starts_with(':') || rest.starts_with("in ") || rest.starts_with("with ") ||
                            rest.starts_with('#');
      if (!names_it) return std::nullopt;
      return std::string(piece);
    }
  }
  return std::nullopt;
}

}  // namespace qarn_detect::apps
