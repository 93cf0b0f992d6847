// The detection status: the one record through which the page, the tray and the commands see detection.
#include "corvane/detect/status.hpp"

#include <nlohmann/json.hpp>

#include "corvane/detect/service.hpp"
#include "corvane/views/dto.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "views/dto_json.hpp"

namespace corvane::detect::status {
namespace {

using nlohmann::ordered_json;
using qarn_detect::detector::OfferMode;

// The page knows a few meeting sources by name; the rest read "other".
std::string page_source(std::string_view word) {
  auto source = qarn_core::repo::parse_source(word);
  return std::string(source ? dto::source_word(*source) : "other");
}

ordered_json json_of(const OfferMode& mode) {
  if (mode.kind == OfferMode::Kind::Ask) return ordered_json{{"kind", "ask"}};
  return ordered_json{{"kind", "countdown"}, {"startsAt", mode.starts_at}};
}

ordered_json json_of(const AlwaysOnStatus& status) {
  return ordered_json{{"state", to_text(status.state)},
                      {"reason", dto::or_null(status.reason)},
                      {"conversationStartedAt", dto::or_null(status.conversation_started_at)},
                      {"todayCount", status.today_count}};
}

ordered_json json_of(const std::optional<OfferView>& offer) {
  if (!offer) return nullptr;
  return ordered_json{{"id", offer->id},
                      {"appId", offer->app_id},
                      {"appName", offer->app_name},
                      {"title", offer->title},
                      {"source", offer->source},
                      {"mode", json_of(offer->mode)},
                      {"bareBrowser", offer->bare_browser}};
}

ordered_json json_of(const std::optional<SessionView>& session) {
  if (!session) return nullptr;
  return ordered_json{
      {"offerId", session->offer_id}, {"appName", session->app_name}, {"title", session->title}};
}

}  // namespace

std::string_view to_text(AlwaysOnState state) {
  switch (state) {
    case AlwaysOnState::Off: return "off";
    case AlwaysOnState::Listening: return "listening";
    case AlwaysOnState::Capturing: return "capturing";
    case AlwaysOnState::Paused: return "paused";
    case AlwaysOnState::Unavailable: return "unavailable";
  }
  return "off";
}

OfferView OfferView::of(const qarn_detect::detector::Offer& offer) {
  return OfferView{.id = offer.id,
                   .app_id = offer.app_id,
                   .app_name = offer.app_name,
                   .title = offer.title,
                   .source = page_source(offer.source),
                   .mode = offer.mode,
                   .bare_browser = offer.bare_browser};
}

std::string to_json(const AlwaysOnStatus& status) { return dto::dump(json_of(status)); }

std::string to_json(const DetectStatus& status) {
  ordered_json json{{"supported", status.supported},
                    {"watching", status.watching},
                    {"pausedUntil", dto::or_null(status.paused_until)},
                    {"offer", json_of(status.offer)},
                    {"session", json_of(status.session)},
                    {"alwaysOn", json_of(status.always_on)}};
  if (status.watch_error) json["watchError"] = *status.watch_error;
  return dto::dump(json);
}

DetectStatus status_of(const service::Inner& inner, std::uint64_t now) {
  const auto& settings = inner.settings;
  const bool paused = settings.paused_until_ms && *settings.paused_until_ms >= 0 &&
                      now < static_cast<std::uint64_t>(*settings.paused_until_ms);
  DetectStatus status;
  status.watching = inner.watching && settings.call_detection && !paused;
  if (paused) status.paused_until = settings.paused_until_ms;
  if (const auto& offer = inner.detector.offer()) status.offer = OfferView::of(*offer);
  if (const auto& active = inner.detector.active())
    status.session = SessionView{active->id, active->app_name, active->title};
  status.always_on = inner.always_on;
  if (inner.watch_gave_up && settings.call_detection) status.watch_error = std::string(kWatchStopped);
  return status;
}

}  // namespace corvane::detect::status
