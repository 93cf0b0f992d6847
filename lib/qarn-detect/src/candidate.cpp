#include "qarn_detect/candidate.hpp"

#include <fmt/format.h>

#include "qarn_support/text.hpp"

namespace qarn_detect::detector {
namespace {

// The meeting source of a web meeting's service; other services are
// "browser".
std::string web_source(std::string_view service) {
  if (service == "Zoom") return "zoom";
  if (service == "Microsoft Teams") return "teams";
  if (service == "Google Meet") return "meet";
  return "browser";
}

struct FromGuess {
  const apps::MicApp& app;
  Candidate& out;

  void operator()(const apps::TitleGuess::App& guess) const {
    out.source = std::string(app.source);
    out.title = guess.title;
  }
  void operator()(const apps::TitleGuess::NoMeeting&) const {
    out.source = std::string(app.source);
    out.bare_browser = app.browser;
  }
  void operator()(const apps::TitleGuess::Web& guess) const {
    out.source = web_source(guess.service);
    // A meeting without a name still gets one: "Google Meet call".
    out.title = guess.title ? *guess.title : fmt::format("{} call", guess.service);
  }
};

}  // namespace

Candidate Candidate::make(const apps::MicApp& app, const apps::TitleGuess& guess) {
  Candidate out{.app_id = app.id, .app_name = app.name};
  std::visit(FromGuess{app, out}, guess.value);
  return out;
}

Candidate Candidate::with_calendar(const std::optional<std::string>& calendar_title, bool wants_recording) const {
  Candidate out = *this;
  if (calendar_title && !qarn_support::trim(*calendar_title).empty()) out.title = calendar_title;
  out.auto_record = wants_recording;
  return out;
}

std::string Candidate::offer_title() const {
  if (title)
    if (const auto trimmed = qarn_support::trim(*title); !trimmed.empty()) return std::string(trimmed);
  return fmt::format("{} call", app_name);
}

}  // namespace qarn_detect::detector
