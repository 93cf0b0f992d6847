// Reading a meeting's name out of an application's windows with the title
// rules (qarn_detect/title_rules.hpp).
#include <array>

#include "ascii_case.hpp"
#include "qarn_detect/apps.hpp"
#include "qarn_detect/title_rules.hpp"

namespace qarn_detect::apps {
namespace {

using namespace std::string_view_literals;

// Names browsers add after a tab's title, and the words they add about it.
constexpr std::array kBrowserNames = {
    "Google Chrome"sv,   "Chromium"sv,         "Microsoft Edge"sv, "Microsoft Edge Beta"sv,
    "Microsoft Edge Dev"sv, "Microsoft Edge Canary"sv, "Mozilla Firefox"sv, "Mozilla Firefox Private Browsing"sv,
    "Firefox"sv,         "Firefox Developer Edition"sv, "Firefox Nightly"sv, "Brave"sv,
    "Opera"sv,           "Vivaldi"sv,          "Arc"sv};
constexpr std::array kIndicatorWords = {
    "recording"sv,       "audio muted"sv,          "audio playing"sv,       "sharing a tab"sv,
    "screen sharing"sv,  "sharing window"sv,       "Camera recording"sv,    "Microphone recording"sv,
    "Sharing your screen"sv, "Camera and microphone recording"sv};

// The text after the last "\" or "/".
std::string_view file_name(std::string_view path) {
  const auto cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool owns(const Known& row, const WindowInfo& window) {
  return equals_any_icase(file_name(window.exe_path), row.window_exes);
}

using NameRule = std::optional<std::string> (*)(std::string_view);

std::optional<std::string> no_name(std::string_view) { return std::nullopt; }

NameRule name_rule(std::string_view id) {
  if (id == "teams" || id == "teams_classic") return teams_name;
  if (id == "webex") return webex_name;
  if (id == "slack") return slack_huddle_name;
  return no_name;
}

TitleGuess native_title(const Known& row, std::span<const WindowInfo> windows) {
  const NameRule rule = name_rule(row.id);
  for (const auto& window : windows)
    if (owns(row, window))
      if (auto name = rule(clean(window.title))) return {TitleGuess::App{std::move(name)}};
  return {TitleGuess::App{}};
}

// The meeting one browser window shows.
std::optional<WebMeeting> browser_window_meeting(std::string_view raw_title) {
  std::string title = clean(raw_title);
  // Peel "… - Work - Google Chrome - Camera recording" from the right.
  bool browser_removed = false;
  while (auto parts = split_last(title)) {
    if (equals_any_icase(parts->second, kBrowserNames)) browser_removed = true;
    else if (!equals_any_icase(parts->second, kIndicatorWords)) break;
    title = std::move(parts->first);
  }
  title = strip_more_pages(title);

  // Before the browser's name may stand the profile's: "Weekly sync - Work".
  std::optional<std::string> short_title;
  std::optional<std::string> profile;
  if (browser_removed)
    if (auto parts = split_last(title)) {
      short_title = strip_more_pages(parts->first);
      profile = std::move(parts->second);
    }

  auto found = web_meeting(title);
  if (!short_title) return found;
  if (!found) return web_meeting(*short_title);
  if (found->title) {
    const auto last = split_last(*found->title);
    if (last && last->second == *profile)
      if (auto without_profile = web_meeting(*short_title)) return without_profile;
  }
  return found;
}

TitleGuess browser_title(const Known& row, std::span<const WindowInfo> windows) {
  if (windows.empty()) return {TitleGuess::NoMeeting{}};
  std::optional<std::string_view> untitled_service;
  for (const auto& window : windows) {
    if (!owns(row, window)) continue;
    auto found = browser_window_meeting(window.title);
    if (!found) continue;
    if (found->title) return {TitleGuess::Web{std::string(found->service), std::move(found->title)}};
    if (!untitled_service) untitled_service = found->service;
  }
  if (untitled_service) return {TitleGuess::Web{std::string(*untitled_service), std::nullopt}};
  return {TitleGuess::NoMeeting{}};
}

}  // namespace

TitleGuess meeting_title(const MicApp& app, std::span<const WindowInfo> windows) {
  const Known* row = known(app.id);
  if (!row) return app.browser ? TitleGuess{TitleGuess::NoMeeting{}} : TitleGuess{TitleGuess::App{}};
  return row->browser ? browser_title(*row, windows) : native_title(*row, windows);
}

}  // namespace qarn_detect::apps
