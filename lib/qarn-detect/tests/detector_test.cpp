#include <gtest/gtest.h>

#include "qarn_detect/detector.hpp"

namespace detector_test {

using namespace qarn_detect::detector;
using qarn_detect::rules::AppRule;
using qarn_detect::rules::DetectSettings;
using qarn_detect::rules::MeetingRule;
using Events = std::vector<Event>;

Candidate zoom_call(std::optional<std::string> title = "Planning") {
  return Candidate{"zoom", "Zoom", "zoom", std::move(title), false, false};
}
Candidate bare_chrome() { return Candidate{"chrome", "Google Chrome", "browser", std::nullopt, true, false}; }
Candidate slack_call() { return Candidate{"slack", "Slack", "unknown", std::nullopt, false, false}; }

Offer zoom_ask(std::uint64_t id, std::string title = "Planning") {
  return Offer{OfferMode::ask(), "zoom", "Zoom", std::move(title), "zoom", id, false};
}

Event offered(Offer offer) { return {Event::Offer{std::move(offer)}}; }
Event withdrawn(std::uint64_t id) { return {Event::Withdraw{id}}; }

// A detector fed by the test's clock: `at` is in milliseconds.
struct DetectorRun {
  Detector detector;
  DetectSettings settings;

  Events at(std::uint64_t now, std::vector<Candidate> candidates, RecorderState recorder = RecorderState::idle(),
            bool paused = false) {
    return detector.update(now, candidates, recorder, settings, paused);
  }
  SessionState state(std::string_view app_id) const { return detector.session(app_id)->state; }
};

TEST(CallDetector, OffersAnApplicationOnceItHasSettled) {
  DetectorRun brief;
  EXPECT_EQ(brief.at(0, {zoom_call()}), Events{});
  EXPECT_EQ(brief.at(1900, {zoom_call()}), Events{});
  EXPECT_EQ(brief.at(2500, {}), Events{});
  EXPECT_EQ(brief.at(40000, {}), Events{});
  EXPECT_EQ(brief.detector.session("zoom"), nullptr);

  DetectorRun settled;
  EXPECT_EQ(settled.at(1000, {zoom_call()}), Events{});
  EXPECT_EQ(settled.at(2999, {zoom_call()}), Events{});
  EXPECT_EQ(settled.at(3000, {zoom_call()}), Events{offered(zoom_ask(1))});
  EXPECT_EQ(settled.detector.offer(), zoom_ask(1));
  EXPECT_EQ(settled.state("zoom"), SessionState::Offered);

  DetectorRun browser;
  EXPECT_EQ(browser.at(0, {bare_chrome()}), Events{});
  EXPECT_EQ(browser.at(14999, {bare_chrome()}), Events{});
  EXPECT_EQ(browser.at(15000, {bare_chrome()}),
            Events{offered(Offer{OfferMode::ask(), "chrome", "Google Chrome", "Google Chrome call", "browser", 1, true})});
}

TEST(CallDetector, CountsDownWhenTheRulesSayAlways) {
  DetectorRun run;
  run.settings.app_rules["zoom"] = AppRule::Always;
  run.at(0, {zoom_call()});
  Offer countdown = zoom_ask(1);
  countdown.mode = OfferMode::countdown(7000);
  EXPECT_EQ(run.at(2000, {zoom_call()}), Events{offered(countdown)});
  EXPECT_EQ(run.at(6999, {zoom_call()}), Events{});
  // The application left: the countdown waits for it.
  EXPECT_EQ(run.at(7000, {}), Events{});
  EXPECT_EQ(run.at(8000, {zoom_call()}), (Events{{Event::Start{"zoom", "Planning", "zoom", 1}}}));
  EXPECT_EQ(run.detector.active(), countdown);
  EXPECT_EQ(run.detector.offer(), std::nullopt);
  EXPECT_EQ(run.state("zoom"), SessionState::Recording);
}

TEST(CallDetector, IgnoresCallsTheRulesSayNever) {
  DetectorRun run;
  run.settings.set_meeting_rule("planning", MeetingRule::Never);
  run.at(0, {zoom_call()});
  run.at(500, {zoom_call(), slack_call()});
  EXPECT_EQ(run.at(2000, {zoom_call(), slack_call()}), Events{});
  EXPECT_EQ(run.state("zoom"), SessionState::Ignored);
  EXPECT_EQ(run.at(2500, {zoom_call(), slack_call()}),
            Events{offered(Offer{OfferMode::ask(), "slack", "Slack", "Slack call", "unknown", 2, false})});
}

TEST(CallDetector, WithdrawsAnUnansweredAskAndWaitsForTheAppToLeave) {
  DetectorRun run;
  run.at(0, {zoom_call()});
  run.at(2000, {zoom_call()});
  EXPECT_EQ(run.at(121999, {zoom_call()}), Events{});
  EXPECT_EQ(run.at(122000, {zoom_call()}), Events{withdrawn(1)});
  EXPECT_EQ(run.state("zoom"), SessionState::Dismissed);
  EXPECT_EQ(run.at(200000, {zoom_call()}), Events{});
  // Away 29 seconds: the same session, still dismissed.
  run.at(201000, {});
  run.at(230000, {zoom_call()});
  EXPECT_EQ(run.detector.session("zoom")->offer_id, 1u);
  EXPECT_EQ(run.at(240000, {zoom_call()}), Events{});
  // Away 30 seconds: a new session and a new offer.
  run.at(241000, {});
  run.at(271000, {});
  EXPECT_EQ(run.detector.session("zoom"), nullptr);
  run.at(272000, {zoom_call()});
  EXPECT_EQ(run.at(274000, {zoom_call()}), Events{offered(zoom_ask(2))});
}

TEST(CallDetector, EndsAnOfferedSessionWithItsOffer) {
  DetectorRun run;
  run.at(0, {zoom_call()});
  run.at(2000, {zoom_call()});
  run.at(3000, {});
  EXPECT_EQ(run.at(32999, {}), Events{});
  EXPECT_EQ(run.at(33000, {}), Events{withdrawn(1)});
  EXPECT_EQ(run.detector.offer(), std::nullopt);
}

TEST(CallDetector, OffersTheEarlierDueApplicationFirstAndTheOtherAfterIt) {
  DetectorRun run;
  // Equal due moments: the smaller offer number, handed out in id order.
  run.at(0, {zoom_call(), slack_call()});
  EXPECT_EQ(run.at(2000, {zoom_call(), slack_call()}),
            Events{offered(Offer{OfferMode::ask(), "slack", "Slack", "Slack call", "unknown", 1, false})});
  EXPECT_EQ(run.detector.respond(2100, 1, Choice::NotThisOne, RecorderState::idle()), Events{withdrawn(1)});
  EXPECT_EQ(run.at(2200, {zoom_call(), slack_call()}), Events{offered(zoom_ask(2))});

  // The first recorded: the second is ignored once the recording runs.
  DetectorRun recorded;
  recorded.at(0, {bare_chrome()});
  recorded.at(1000, {bare_chrome(), zoom_call()});
  EXPECT_EQ(recorded.at(3000, {bare_chrome(), zoom_call()}), Events{offered(zoom_ask(2))});
  EXPECT_EQ(recorded.detector.respond(3100, 2, Choice::Record, RecorderState::idle()),
            (Events{{Event::Start{"zoom", "Planning", "zoom", 2}}}));
  EXPECT_EQ(recorded.at(16000, {bare_chrome(), zoom_call()}, RecorderState::recording_offer(2)), Events{});
  EXPECT_EQ(recorded.state("chrome"), SessionState::Ignored);
}

TEST(CallDetector, StandsDownWhileSomethingRecordsOrDetectionIsOffOrPaused) {
  DetectorRun user_recording;
  user_recording.at(0, {zoom_call()});
  user_recording.at(2000, {zoom_call()});
  EXPECT_EQ(user_recording.at(2500, {zoom_call()}, RecorderState::recording()), Events{withdrawn(1)});
  EXPECT_EQ(user_recording.state("zoom"), SessionState::Ignored);
  user_recording.at(2600, {zoom_call(), slack_call()}, RecorderState::recording());
  EXPECT_EQ(user_recording.at(9000, {zoom_call(), slack_call()}), Events{});
  EXPECT_EQ(user_recording.state("slack"), SessionState::Ignored);

  DetectorRun paused;
  paused.at(0, {zoom_call()}, RecorderState::idle(), /*paused=*/true);
  EXPECT_EQ(paused.at(5000, {zoom_call()}), Events{});
  EXPECT_EQ(paused.state("zoom"), SessionState::Ignored);

  DetectorRun off;
  off.settings.call_detection = false;
  EXPECT_EQ(off.at(0, {zoom_call()}), Events{});
  EXPECT_EQ(off.at(5000, {zoom_call()}), Events{});
}

TEST(CallDetector, StopsARecordingWhoseApplicationLeftButNotWhileTheRecorderIsBusy) {
  DetectorRun run;
  run.at(0, {zoom_call()});
  run.at(2000, {zoom_call()});
  run.detector.respond(2100, 1, Choice::Record, RecorderState::idle());
  run.at(5000, {}, RecorderState::recording_offer(1));
  EXPECT_EQ(run.at(35000, {}, RecorderState::busy()), Events{});
  EXPECT_EQ(run.state("zoom"), SessionState::Recording);
  EXPECT_EQ(run.at(36000, {}, RecorderState::recording_offer(1)), (Events{{Event::Stop{1}}}));
  EXPECT_EQ(run.detector.active(), std::nullopt);
  EXPECT_EQ(run.detector.session("zoom"), nullptr);

  // A recording that ended already: the session ends without a stop.
  DetectorRun ended;
  ended.at(0, {zoom_call()});
  ended.at(2000, {zoom_call()});
  ended.detector.respond(2100, 1, Choice::StartNow, RecorderState::idle());
  ended.detector.on_recording_stopped(1);
  EXPECT_EQ(ended.state("zoom"), SessionState::Finished);
  EXPECT_EQ(ended.detector.active(), std::nullopt);
  ended.at(3000, {});
  EXPECT_EQ(ended.at(33000, {}), Events{});
  EXPECT_EQ(ended.detector.session("zoom"), nullptr);
}

TEST(CallDetector, KeepsWhatAnApplicationToldBeforeAndRefreshesTheOffer) {
  DetectorRun run;
  const Candidate meet{"chrome", "Google Chrome", "meet", "Weekly sync", false, false};
  run.at(0, {meet});
  EXPECT_EQ(run.at(2000, {meet}),
            Events{offered(Offer{OfferMode::ask(), "chrome", "Google Chrome", "Weekly sync", "meet", 1, false})});
  // The tab's title went: the browser keeps its meeting.
  EXPECT_EQ(run.at(3000, {bare_chrome()}), Events{});
  EXPECT_EQ(run.detector.session("chrome")->candidate, meet);
  Candidate renamed = meet;
  renamed.title = " Weekly sync (moved) ";
  EXPECT_EQ(run.at(4000, {renamed}), Events{offered(Offer{OfferMode::ask(), "chrome", "Google Chrome",
                                                           "Weekly sync (moved)", "meet", 1, false})});
  // Two processes of one application: the one with a meeting counts, and a
  // calendar wish of the other one too.
  Candidate wished = bare_chrome();
  wished.auto_record = true;
  run.at(5000, {renamed, wished});
  EXPECT_TRUE(run.detector.session("chrome")->candidate.auto_record);
  EXPECT_EQ(run.detector.session("chrome")->candidate.title, " Weekly sync (moved) ");
}

TEST(CallDetectorAnswers, RecordAtOnceOrWhenTheRecorderIsFree) {
  DetectorRun run;
  run.at(0, {zoom_call()});
  run.at(2000, {zoom_call()});
  Offer due_now = zoom_ask(1);
  due_now.mode = OfferMode::countdown(2500);
  EXPECT_EQ(run.detector.respond(2500, 1, Choice::Record, RecorderState::busy()), Events{offered(due_now)});
  EXPECT_EQ(run.at(3000, {zoom_call()}, RecorderState::busy()), Events{});
  EXPECT_EQ(run.at(3500, {zoom_call()}), (Events{{Event::Start{"zoom", "Planning", "zoom", 1}}}));

  DetectorRun busy_elsewhere;
  busy_elsewhere.at(0, {zoom_call()});
  busy_elsewhere.at(2000, {zoom_call()});
  EXPECT_EQ(busy_elsewhere.detector.respond(2500, 1, Choice::Record, RecorderState::recording()),
            Events{withdrawn(1)});
  EXPECT_EQ(busy_elsewhere.state("zoom"), SessionState::Ignored);
}

TEST(CallDetectorAnswers, TeachRulesExceptForABareBrowser) {
  DetectorRun run;
  run.at(0, {zoom_call()});
  run.at(2000, {zoom_call()});
  EXPECT_EQ(run.detector.respond(2500, 1, Choice::AlwaysMeeting, RecorderState::idle()),
            (Events{{Event::MeetingRule{"Planning", MeetingRule::Always}}, {Event::Start{"zoom", "Planning", "zoom", 1}}}));

  DetectorRun app;
  app.at(0, {zoom_call()});
  app.at(2000, {zoom_call()});
  EXPECT_EQ(app.detector.respond(2500, 1, Choice::AlwaysApp, RecorderState::idle()),
            (Events{{Event::AppRule{"zoom", AppRule::Always}}, {Event::Start{"zoom", "Planning", "zoom", 1}}}));

  DetectorRun browser;
  browser.at(0, {bare_chrome()});
  browser.at(15000, {bare_chrome()});
  EXPECT_EQ(browser.detector.respond(15500, 1, Choice::AlwaysApp, RecorderState::idle()),
            (Events{{Event::Start{"chrome", "Google Chrome call", "browser", 1}}}));
}

TEST(CallDetectorAnswers, ChangeNothingForAnOfferThatNoLongerWaits) {
  DetectorRun run;
  EXPECT_EQ(run.detector.respond(0, 1, Choice::Record, RecorderState::idle()), Events{});
  run.at(0, {zoom_call()});
  run.at(2000, {zoom_call()});
  EXPECT_EQ(run.detector.respond(2500, 7, Choice::Cancel, RecorderState::idle()), Events{});
  EXPECT_EQ(run.detector.offer(), zoom_ask(1));
  EXPECT_EQ(run.detector.respond(2600, 1, Choice::Cancel, RecorderState::idle()), Events{withdrawn(1)});
  EXPECT_EQ(run.state("zoom"), SessionState::Dismissed);
  EXPECT_EQ(run.detector.respond(2700, 1, Choice::Record, RecorderState::idle()), Events{});
}

TEST(CallDetectorAnswers, ReadTheirNames) {
  EXPECT_EQ(choice_from_text("not_this_one"), Choice::NotThisOne);
  EXPECT_EQ(choice_from_text("Record"), std::nullopt);
  EXPECT_EQ(to_text(Choice::StartNow), "start_now");
}

}  // namespace detector_test
