// The detection status: the one record through which the page, the tray and
// the commands see call detection (watching, paused, the waiting offer, the
// detected call being recorded, always-on listening, why detection stopped).
// The service sends it as "detect://status" whenever it changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_detect/detector.hpp"

namespace corvane::detect::service {
struct Inner;
}

namespace corvane::detect::status {

inline constexpr std::string_view kStatusEvent = "detect://status";
inline constexpr std::string_view kWatchStopped = "Call detection stopped. Restart the app.";

enum class AlwaysOnState { Off, Listening, Capturing, Paused, Unavailable };
// "off", "listening", "capturing", "paused", "unavailable".
std::string_view to_text(AlwaysOnState state);

struct AlwaysOnStatus {
  AlwaysOnState state = AlwaysOnState::Off;
  std::optional<std::string> reason;
  std::optional<std::int64_t> conversation_started_at;
  std::uint32_t today_count = 0;
  friend bool operator==(const AlwaysOnStatus&, const AlwaysOnStatus&) = default;
};

// The waiting offer as the page sees it.
struct OfferView {
  std::uint64_t id = 0;
  std::string app_id;
  std::string app_name;
  std::string title;
  // "teams", "zoom", "meet", "in_person", "import", "always_on" or "other".
  std::string source;
  qarn_detect::detector::OfferMode mode;
  bool bare_browser = false;

  static OfferView of(const qarn_detect::detector::Offer& offer);
  friend bool operator==(const OfferView&, const OfferView&) = default;
};

// The detected call whose recording runs.
struct SessionView {
  std::uint64_t offer_id = 0;
  std::string app_name;
  std::string title;
  friend bool operator==(const SessionView&, const SessionView&) = default;
};

struct DetectStatus {
  bool supported = true;
  bool watching = false;
  std::optional<std::int64_t> paused_until;
  std::optional<OfferView> offer;
  std::optional<SessionView> session;
  AlwaysOnStatus always_on;
  std::optional<std::string> watch_error;
  friend bool operator==(const DetectStatus&, const DetectStatus&) = default;
};

// Compact JSON, camel-case keys in the records' order; "watchError" is left
// out when there is none.
std::string to_json(const DetectStatus& status);
std::string to_json(const AlwaysOnStatus& status);

// The status of the service's state at `now` (Unix ms); called under the
// service's settings lock.
DetectStatus status_of(const service::Inner& inner, std::uint64_t now);

}  // namespace corvane::detect::status
