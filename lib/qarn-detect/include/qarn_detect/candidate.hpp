// A call candidate: one application that uses the microphone and may be in a
// call, as recognition makes it and the call detector keys its sessions by.
#pragma once

#include <optional>
#include <string>

#include "qarn_detect/apps.hpp"

namespace qarn_detect::detector {

struct Candidate {
  // The known application's id.
  std::string app_id;
  std::string app_name;
  // The meeting source word of the call ("zoom", "teams", "meet",
  // "browser", "phone" or "unknown").
  std::string source;
  std::optional<std::string> title;
  // A browser that uses the microphone on no recognised meeting page.
  bool bare_browser = false;
  // An upcoming calendar meeting that matches the call asks to be recorded.
  bool auto_record = false;

  // The candidate of a recognised application and its title guess.
  static Candidate make(const apps::MicApp& app, const apps::TitleGuess& guess);
  // The candidate with a calendar meeting's title (when it holds anything but
  // white space; it is kept untrimmed) and recording wish.
  Candidate with_calendar(const std::optional<std::string>& calendar_title, bool wants_recording) const;
  // How offers and rules name the call: the title trimmed, or
  // "<app name> call" when it has none.
  std::string offer_title() const;

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

}  // namespace qarn_detect::detector
