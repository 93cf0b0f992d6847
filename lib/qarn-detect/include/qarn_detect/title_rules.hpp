// The text rules that read a meeting's name out of a window or browser-tab
// title: clean-up, the parts browsers and meeting applications add, and which
// web meeting service a tab shows. Stateless; `meeting_title`
// (qarn_detect/apps.hpp) applies them to the windows it is given. Nothing
// here fails: an unusual title gives none or comes back unchanged.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace qarn_detect::apps {

// What the web-meeting rules find in a tab title.
struct WebMeeting {
  // "Google Meet", "Microsoft Teams", "Zoom", "Webex", "Whereby",
  // "Jitsi Meet", "Slack" or "Discord".
  std::string_view service;
  std::optional<std::string> title;

  friend bool operator==(const WebMeeting&, const WebMeeting&) = default;
};

// Drops zero-width characters, turns no-break spaces into spaces, trims, and
// removes a leading unread count such as "(3)" or "(99+)".
std::string clean(std::string_view title);

// The left and right part at the right-most " - ", " — " or " – ".
std::optional<std::pair<std::string, std::string>> split_last(std::string_view title);

// The title without a separator-plus-`suffix` ending (any letter case), or
// none when it has no such ending.
std::optional<std::string> strip_suffix_part(std::string_view title, std::string_view suffix);

// The title without a trailing " and 3 more pages".
std::string strip_more_pages(std::string_view title);

// The text trimmed, or none when it is empty or a generic name ("Zoom
// meeting", "Meeting controls", ...) that is never a meeting's title.
std::optional<std::string> named(std::string_view text);

// A Google Meet code: three lower-case groups of 3, 4 and 3 letters.
bool is_meet_code(std::string_view text);

// The web meeting service and meeting name a cleaned tab title shows.
std::optional<WebMeeting> web_meeting(std::string_view title);

// The meeting name in a cleaned Microsoft Teams, Webex or Slack title.
std::optional<std::string> teams_name(std::string_view title);
std::optional<std::string> webex_name(std::string_view title);
std::optional<std::string> slack_huddle_name(std::string_view title);

}  // namespace qarn_detect::apps
