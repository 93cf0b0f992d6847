// The call detector: the state machine that is fed, over and over, the
// applications that use the microphone and decides when a call has settled
// enough to be offered, whether to ask, count down or ignore it, when an
// unanswered offer lapses, and when the recording of a detected call starts
// and stops. It answers every call with the events the detection service
// carries out. No thread, timer or clock: the caller passes the time (Unix
// milliseconds) and holds its lock around every call. Time that runs
// backwards counts as none elapsed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qarn_detect/candidate.hpp"
#include "qarn_detect/rules.hpp"

namespace qarn_detect::detector {

// How an offer is presented: the user is asked, or the recording starts by
// itself at `starts_at` unless the user answers first.
struct OfferMode {
  enum class Kind { Ask, Countdown };
  Kind kind = Kind::Ask;
  // Countdown only: Unix milliseconds.
  std::uint64_t starts_at = 0;

  static OfferMode ask() { return {}; }
  static OfferMode countdown(std::uint64_t starts_at) { return {Kind::Countdown, starts_at}; }
  friend bool operator==(const OfferMode&, const OfferMode&) = default;
};

// What the user is asked about; later calls name it by `id`.
struct Offer {
  OfferMode mode;
  std::string app_id;
  std::string app_name;
  // Never empty: the meeting's title or "<app name> call".
  std::string title;
  std::string source;
  std::uint64_t id = 0;
  bool bare_browser = false;

  friend bool operator==(const Offer&, const Offer&) = default;
};

// The user's answer to an offer.
enum class Choice { Record, NotThisOne, AlwaysApp, AlwaysMeeting, Cancel, StartNow };
// "record", "not_this_one", "always_app", "always_meeting", "cancel",
// "start_now".
std::string_view to_text(Choice choice);
std::optional<Choice> choice_from_text(std::string_view text);

// The recorder's situation as the service works it out.
struct RecorderState {
  enum class Kind {
    Idle,
    // A recording that no detected call started (or none this can match).
    Recording,
    // The recording started for the detected call `offer_id`.
    RecordingOffer,
    // A start for a detected call is in flight, or the recorder stops.
    Busy,
  };
  Kind kind = Kind::Idle;
  std::uint64_t offer_id = 0;

  static RecorderState idle() { return {}; }
  static RecorderState recording() { return {Kind::Recording}; }
  static RecorderState recording_offer(std::uint64_t offer_id) { return {Kind::RecordingOffer, offer_id}; }
  static RecorderState busy() { return {Kind::Busy}; }
  bool records() const { return kind == Kind::Recording || kind == Kind::RecordingOffer; }
};

// One thing the service must do.
struct Event {
  // A new waiting offer, or a change to the waiting one.
  struct Offer {
    detector::Offer offer;
    friend bool operator==(const Offer&, const Offer&) = default;
  };
  // The offer no longer waits.
  struct Withdraw {
    std::uint64_t offer_id = 0;
    friend bool operator==(const Withdraw&, const Withdraw&) = default;
  };
  // Start recording a meeting of this title and source for the offer.
  struct Start {
    std::string app_id;
    std::string title;
    std::string source;
    std::uint64_t offer_id = 0;
    friend bool operator==(const Start&, const Start&) = default;
  };
  // Stop the recording started for the offer.
  struct Stop {
    std::uint64_t offer_id = 0;
    friend bool operator==(const Stop&, const Stop&) = default;
  };
  // Store a rule the user's answer taught (DetectSettings::apply).
  struct AppRule {
    std::string app_id;
    rules::AppRule rule = rules::AppRule::Ask;
    friend bool operator==(const AppRule&, const AppRule&) = default;
  };
  struct MeetingRule {
    std::string title;
    rules::MeetingRule rule = rules::MeetingRule::Always;
    friend bool operator==(const MeetingRule&, const MeetingRule&) = default;
  };

  std::variant<Offer, Withdraw, Start, Stop, AppRule, MeetingRule> value;
  friend bool operator==(const Event&, const Event&) = default;
};

// Where one application's call stands.
enum class SessionState {
  New,        // seen, not yet offered
  Offered,    // its offer is the waiting offer
  Recording,  // the recording of its offer was started
  Dismissed,  // declined, or an asked offer lapsed
  Ignored,    // not offered (a "never" rule, detection off or paused, a recording running)
  Finished,   // its recording stopped
};

// What the detector remembers of one application until it has left the
// microphone for good. Only a New session leads to an offer, so each
// continuous use of the microphone is offered at most once.
struct Session {
  // When the application was last seen to stop using the microphone.
  std::optional<std::uint64_t> gone_since;
  SessionState state = SessionState::New;
  // Offered only: when the offer was made.
  std::uint64_t offered_at = 0;
  Candidate candidate;
  // Given when the session opened; it stays for the session's whole life.
  std::uint64_t offer_id = 0;
  // When the application (re)appeared; the settle delay counts from here.
  std::uint64_t present_since = 0;
  bool present = false;
};

struct Timings {
  // How long an application other than a bare browser holds the microphone
  // before it is offered, and a bare browser.
  std::uint64_t app_settle_ms = 2000;
  std::uint64_t browser_settle_ms = 15000;
  // How long an application stays away before its session ends.
  std::uint64_t release_ms = 30000;
  // The countdown before a call the rules want recorded starts.
  std::uint64_t countdown_ms = 5000;
  // How long an asked offer waits for an answer.
  std::uint64_t offer_timeout_ms = 120000;
};

class Detector {
 public:
  explicit Detector(Timings timings = {}) : timings_(timings) {}

  // One look at the microphone's users. `paused`: the settings' pause holds.
  std::vector<Event> update(std::uint64_t now, std::span<const Candidate> candidates, RecorderState recorder,
                            const rules::DetectSettings& settings, bool paused);
  // The user's answer to offer `offer_id`; an offer that no longer waits
  // changes nothing and gives no events.
  std::vector<Event> respond(std::uint64_t now, std::uint64_t offer_id, Choice choice, RecorderState recorder);
  // Starts the waiting offer `offer_id`.
  void start(std::uint64_t offer_id, std::vector<Event>& events);
  // The recording started for `offer_id` ended, or failed to start.
  void on_recording_stopped(std::uint64_t offer_id);

  // The offer waiting for an answer, and the one whose recording runs.
  const std::optional<Offer>& offer() const { return offer_; }
  const std::optional<Offer>& active() const { return active_; }
  const Session* session(std::string_view app_id) const;

 private:
  using Sessions = std::map<std::string, Session, std::less<>>;

  Session* session_of_offer(std::uint64_t offer_id);
  // Drops the waiting offer when it is `offer_id`'s and emits its withdrawal.
  void withdraw(std::uint64_t offer_id, std::vector<Event>& events);
  void end_released_sessions(std::uint64_t now, RecorderState recorder, std::vector<Event>& events);
  void refresh_session(std::uint64_t now, const Candidate& candidate, std::vector<Event>& events);
  void stand_down(std::vector<Event>& events);
  void follow_waiting_offer(std::uint64_t now, RecorderState recorder, std::vector<Event>& events);
  void make_offer(std::uint64_t now, const rules::DetectSettings& settings, std::vector<Event>& events);

  Timings timings_;
  std::optional<Offer> offer_;
  std::optional<Offer> active_;
  // Iterated in byte order of the application ids.
  Sessions sessions_;
  // The last offer number handed out; the first session gets 1.
  std::uint64_t next_id_ = 0;
};

}  // namespace qarn_detect::detector
