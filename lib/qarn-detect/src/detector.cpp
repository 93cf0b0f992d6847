#include "qarn_detect/detector.hpp"

#include <limits>
#include <tuple>

#include "qarn_support/enum_table.hpp"

namespace qarn_detect::detector {
namespace {

constexpr qarn_support::EnumTable<Choice, 6> kChoiceTexts{"Choice",
                                                          {{Choice::Record, "record"},
                                                           {Choice::NotThisOne, "not_this_one"},
                                                           {Choice::AlwaysApp, "always_app"},
                                                           {Choice::AlwaysMeeting, "always_meeting"},
                                                           {Choice::Cancel, "cancel"},
                                                           {Choice::StartNow, "start_now"}}};

// Time that runs backwards counts as none elapsed.
std::uint64_t elapsed(std::uint64_t now, std::uint64_t since) { return now >= since ? now - since : 0; }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Several processes of one application may report; the one that tells most
// wins: a recognised meeting over a bare browser, a title over none.
std::map<std::string, Candidate, std::less<>> merge_by_app(std::span<const Candidate> candidates) {
  std::map<std::string, Candidate, std::less<>> merged;
  for (const auto& candidate : candidates) {
    auto [kept, fresh] = merged.try_emplace(candidate.app_id, candidate);
    if (fresh) continue;
    const bool better = (kept->second.bare_browser && !candidate.bare_browser) ||
                        (kept->second.bare_browser == candidate.bare_browser && !kept->second.title && candidate.title);
    if (better) kept->second = candidate;
    kept->second.auto_record = kept->second.auto_record || candidate.auto_record;
  }
  return merged;
}

Offer offer_for(const Session& session, OfferMode mode) {
  const auto& candidate = session.candidate;
  return Offer{mode,   candidate.app_id, candidate.app_name, candidate.offer_title(), candidate.source,
               session.offer_id, candidate.bare_browser};
}

}  // namespace

std::string_view to_text(Choice choice) { return kChoiceTexts.text(choice); }
std::optional<Choice> choice_from_text(std::string_view text) { return kChoiceTexts.find(text); }

const Session* Detector::session(std::string_view app_id) const {
  const auto found = sessions_.find(app_id);
  return found == sessions_.end() ? nullptr : &found->second;
}

Session* Detector::session_of_offer(std::uint64_t offer_id) {
  for (auto& [app_id, session] : sessions_)
    if (session.offer_id == offer_id) return &session;
  return nullptr;
}

void Detector::withdraw(std::uint64_t offer_id, std::vector<Event>& events) {
  if (offer_ && offer_->id == offer_id) offer_.reset();
  // Built in place: g++ 12 falsely warns of an uninitialised string when
  // the event, whose alternative holds none, is moved into the list.
  events.emplace_back().value.emplace<Event::Withdraw>(offer_id);
}

std::vector<Event> Detector::update(std::uint64_t now, std::span<const Candidate> candidates, RecorderState recorder,
                                   const rules::DetectSettings& settings, bool paused) {
  std::vector<Event> events;
  const auto merged = merge_by_app(candidates);
  end_released_sessions(now, recorder, events);
  for (const auto& [app_id, candidate] : merged) refresh_session(now, candidate, events);
  for (auto& [app_id, session] : sessions_)
    if (session.present && !merged.contains(app_id)) {
      session.present = false;
      session.gone_since = now;
    }
  if (!settings.call_detection || paused || recorder.records()) stand_down(events);
  follow_waiting_offer(now, recorder, events);
  if (settings.call_detection && !paused && recorder.kind == RecorderState::Kind::Idle && !offer_ && !active_)
    make_offer(now, settings, events);
  return events;
}

void Detector::end_released_sessions(std::uint64_t now, RecorderState recorder, std::vector<Event>& events) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    Session& session = it->second;
    const bool released = !session.present && session.gone_since &&
                          elapsed(now, *session.gone_since) >= timings_.release_ms;
    if (!released) {
      ++it;
      continue;
    }
    if (session.state == SessionState::Offered) {
      withdraw(session.offer_id, events);
    } else if (session.state == SessionState::Recording) {
      // A recorder in the middle of a change is asked again next time.
      if (recorder.kind == RecorderState::Kind::Busy) {
        ++it;
        continue;
      }
      if (recorder.kind == RecorderState::Kind::RecordingOffer && recorder.offer_id == session.offer_id) {
        active_.reset();
        events.push_back({Event::Stop{session.offer_id}});
      } else if (active_ && active_->id == session.offer_id) {
        active_.reset();
      }
    }
    it = sessions_.erase(it);
  }
}

void Detector::refresh_session(std::uint64_t now, const Candidate& candidate, std::vector<Event>& events) {
  auto found = sessions_.find(candidate.app_id);
  if (found == sessions_.end()) {
    ++next_id_;
    sessions_.emplace(candidate.app_id, Session{.gone_since = std::nullopt,
                                                .state = SessionState::New,
                                                .candidate = candidate,
                                                .offer_id = next_id_,
                                                .present_since = now,
                                                .present = true});
    return;
  }
  Session& session = found->second;
  if (!session.present) {
    session.present = true;
    session.gone_since.reset();
    session.present_since = now;
  }
  // A browser keeps its recognised meeting while the page's title comes and
  // goes, and any application keeps its last title.
  Candidate adjusted = candidate;
  if (adjusted.bare_browser && !session.candidate.bare_browser) {
    adjusted.bare_browser = false;
    adjusted.title = session.candidate.title;
    adjusted.source = session.candidate.source;
  }
  if (!adjusted.title) adjusted.title = session.candidate.title;
  if (adjusted == session.candidate) return;
  session.candidate = std::move(adjusted);
  if (!offer_ || offer_->id != session.offer_id) return;
  Offer refreshed = *offer_;
  refreshed.title = session.candidate.offer_title();
  refreshed.source = session.candidate.source;
  refreshed.bare_browser = session.candidate.bare_browser;
  if (refreshed == *offer_) return;
  offer_ = refreshed;
  events.push_back({Event::Offer{std::move(refreshed)}});
}

void Detector::stand_down(std::vector<Event>& events) {
  for (auto& [app_id, session] : sessions_) {
    if (session.state == SessionState::New) {
      session.state = SessionState::Ignored;
    } else if (session.state == SessionState::Offered) {
      session.state = SessionState::Ignored;
      withdraw(session.offer_id, events);
    }
  }
}

void Detector::follow_waiting_offer(std::uint64_t now, RecorderState recorder, std::vector<Event>& events) {
  if (!offer_) return;
  const std::uint64_t id = offer_->id;
  std::uint64_t offered_at = now;
  bool present = false;
  if (const Session* session = session_of_offer(id); session && session->state == SessionState::Offered) {
    offered_at = session->offered_at;
    present = session->present;
  }
  if (offer_->mode.kind == OfferMode::Kind::Countdown) {
    // A countdown never lapses: it waits for the application and the recorder.
    if (recorder.kind == RecorderState::Kind::Idle && now >= offer_->mode.starts_at && present) start(id, events);
    return;
  }
  if (elapsed(now, offered_at) >= timings_.offer_timeout_ms) {
    if (Session* session = session_of_offer(id)) session->state = SessionState::Dismissed;
    withdraw(id, events);
  }
}

void Detector::make_offer(std::uint64_t now, const rules::DetectSettings& settings, std::vector<Event>& events) {
  for (;;) {
    // The settled session due first; on a tie the older one.
    Session* due_first = nullptr;
    std::uint64_t due_first_at = 0;
    for (auto& [app_id, session] : sessions_) {
      if (session.state != SessionState::New || !session.present) continue;
      const auto settle = session.candidate.bare_browser ? timings_.browser_settle_ms : timings_.app_settle_ms;
      const auto due = saturating_add(session.present_since, settle);
      if (due > now) continue;
      if (!due_first || std::tie(due, session.offer_id) < std::tie(due_first_at, due_first->offer_id)) {
        due_first = &session;
        due_first_at = due;
      }
    }
    if (!due_first) return;
    const auto decision = settings.decide(due_first->candidate);
    if (decision == rules::AppRule::Never) {
      due_first->state = SessionState::Ignored;
      continue;
    }
    const auto mode = decision == rules::AppRule::Always
                          ? OfferMode::countdown(saturating_add(now, timings_.countdown_ms))
                          : OfferMode::ask();
    due_first->state = SessionState::Offered;
    due_first->offered_at = now;
    offer_ = offer_for(*due_first, mode);
    events.push_back({Event::Offer{*offer_}});
    return;
  }
}

void Detector::start(std::uint64_t offer_id, std::vector<Event>& events) {
  if (!offer_) return;
  Offer offer = std::move(*offer_);
  offer_.reset();
  if (offer.id != offer_id) return;
  if (Session* session = session_of_offer(offer_id)) session->state = SessionState::Recording;
  events.push_back({Event::Start{offer.app_id, offer.title, offer.source, offer.id}});
  active_ = std::move(offer);
}

std::vector<Event> Detector::respond(std::uint64_t now, std::uint64_t offer_id, Choice choice,
                                     RecorderState recorder) {
  std::vector<Event> events;
  if (!offer_ || offer_->id != offer_id) return events;
  if (choice == Choice::NotThisOne || choice == Choice::Cancel) {
    if (Session* session = session_of_offer(offer_id)) session->state = SessionState::Dismissed;
    withdraw(offer_id, events);
    return events;
  }
  // A bare browser may show anything next time: it teaches no rule.
  if (choice == Choice::AlwaysApp && !offer_->bare_browser)
    events.push_back({Event::AppRule{offer_->app_id, rules::AppRule::Always}});
  if (choice == Choice::AlwaysMeeting && !offer_->bare_browser)
    events.push_back({Event::MeetingRule{offer_->title, rules::MeetingRule::Always}});

  if (recorder.records()) {
    if (Session* session = session_of_offer(offer_id)) session->state = SessionState::Ignored;
    withdraw(offer_id, events);
  } else if (recorder.kind == RecorderState::Kind::Idle) {
    start(offer_id, events);
  } else {
    // Started by the next update that finds the recorder idle.
    offer_->mode = OfferMode::countdown(now);
    events.push_back({Event::Offer{*offer_}});
  }
  return events;
}

void Detector::on_recording_stopped(std::uint64_t offer_id) {
  if (active_ && active_->id == offer_id) active_.reset();
  if (Session* session = session_of_offer(offer_id); session && session->state == SessionState::Recording)
    session->state = SessionState::Finished;
}

}  // namespace qarn_detect::detector
