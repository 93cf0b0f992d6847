// Call detection's page commands through the real command table: the order
// of their checks (arguments first, then the service), the pause length
// rule, changes that save and send only when something changed, and
// refusals that leave `detect.json` as it was.
#include <gtest/gtest.h>

#include "corvane/detect/always_on.hpp"
#include "corvane/detect/commands.hpp"
#include "corvane/detect/status.hpp"
#include "corvane/detect/view.hpp"
#include "detect_test_support.hpp"

namespace detect_commands_test {

using corvane::testing::DetectShell;
using corvane::testing::file_text;
using nlohmann::json;
namespace service = corvane::detect::service;

constexpr std::string_view kStarting = "Call detection is still starting. Try again in a moment.";
constexpr std::string_view kNotUnderstood = "That request could not be understood.";

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(DetectCommandsBeforeStart, CheckArgumentsFirstThenAnswerThatDetectionIsStarting) {
  DetectShell shell;
  for (std::string_view minutes : {R"({"minutes":0.5})", R"({"minutes":0})", R"({"minutes":-5})"})
    EXPECT_EQ(shell.refusal("pause_detection", minutes), "Pause for at least one minute.") << minutes;
  EXPECT_EQ(shell.refusal("detect_respond", R"({"offerId":1,"choice":"Record"})"), kNotUnderstood);
  for (auto [name, args] : {std::pair{"detect_status", "{}"}, std::pair{"get_detect_settings", "{}"},
                            std::pair{"pause_detection", "{}"}, std::pair{"set_always_on", R"({"on":true})"},
                            std::pair{"set_detect_settings", R"({"patch":{}})"},
                            std::pair{"detect_respond", R"({"offerId":1,"choice":"record"})"}})
    EXPECT_EQ(shell.refusal(name, args), kStarting) << name;
  EXPECT_FALSE(std::filesystem::exists(shell.settings_file()));
}

TEST(DetectCommands, TheBridgeRefusesArgumentsOfTheWrongKind) {
  DetectShell shell;
  shell.start_detection();
  for (auto [name, args] :
       {std::pair{"pause_detection", R"({"minutes":"10"})"},
        std::pair{"detect_respond", R"({"offerId":-1,"choice":"record"})"},
        std::pair{"detect_respond", R"({"offerId":1.5,"choice":"record"})"}, std::pair{"set_always_on", "{}"},
        std::pair{"set_detect_settings", "{}"}, std::pair{"set_recording_paused", R"({"paused":"yes"})"}}) {
    const std::string sentence = shell.refusal(name, args);
    EXPECT_NE(sentence.find(std::string("command `") + name + "`"), std::string::npos) << name << ": " << sentence;
  }
}

TEST(DetectCommands, PausesForAtLeastAMinuteAndAtMostSevenDays) {
  DetectShell shell;
  auto detection = shell.start_detection();
  struct Case {
    std::string args;
    std::int64_t length;
  };
  for (const Case& c : {Case{R"({"minutes":1})", 60'000}, Case{R"({"minutes":1.00001})", 60'001},
                        Case{R"({"minutes":20000})", 604'800'000}}) {
    const std::int64_t before = now_ms();
    auto answer = shell.call("pause_detection", c.args);
    const std::int64_t after = now_ms();
    ASSERT_TRUE(answer["ok"]) << answer;
    const auto until = detection->settings().paused_until_ms;
    ASSERT_TRUE(until) << c.args;
    EXPECT_GE(*until - c.length, before) << c.args;
    EXPECT_LE(*until - c.length, after) << c.args;
    EXPECT_EQ(answer["value"]["pausedUntil"], *until);
  }

  const auto saved_before = shell.sent(corvane::detect::status::kStatusEvent).size();
  EXPECT_TRUE(shell.call("pause_detection", R"({"minutes":null})")["ok"]);
  EXPECT_FALSE(detection->settings().paused_until_ms);
  EXPECT_EQ(shell.sent(corvane::detect::status::kStatusEvent).size(), saved_before + 1);
  const std::string file = file_text(shell.settings_file());
  // Not paused already: nothing saved, nothing sent.
  auto again = shell.call("pause_detection");
  EXPECT_TRUE(again["ok"]);
  EXPECT_EQ(again["value"]["pausedUntil"], nullptr);
  EXPECT_EQ(shell.sent(corvane::detect::status::kStatusEvent).size(), saved_before + 1);
  EXPECT_EQ(file_text(shell.settings_file()), file);
}

TEST(DetectCommands, SwitchingAlwaysOnTwiceSendsOneStatus) {
  DetectShell shell;
  auto detection = shell.start_detection();
  auto first = shell.call("set_always_on", R"({"on":true})");
  auto second = shell.call("set_always_on", R"({"on":true})");
  EXPECT_TRUE(first["ok"]);
  EXPECT_TRUE(second["ok"]);
  EXPECT_TRUE(second["value"].contains("alwaysOn"));
  EXPECT_TRUE(detection->settings().always_on.enabled);
  EXPECT_EQ(shell.sent(corvane::detect::status::kStatusEvent).size(), 1u);
  EXPECT_NE(file_text(shell.settings_file()).find("\"enabled\": true"), std::string::npos);
}

// Listening stands aside before a detected call's recording takes the
// microphone, and takes it back when that recording never started.
TEST(DetectCommands, ADetectedStartHoldsListeningFirstAndReleasesItWhenRefused) {
  for (const bool refused : {false, true}) {
    DetectShell shell;
    auto detection = shell.start_detection();
    auto listening = std::make_shared<corvane::detect::always_on::AlwaysOn>(false, corvane::detect::always_on::Seams{});
    shell.app.states().manage(listening);
    shell.rig.backend->create_fails = refused;

    using qarn_detect::detector::Event;
    service::handle(shell.app, detection, {Event{Event::Start{.app_id = "zoom", .title = "Standup", .source = "zoom"}}});
    const auto ctl = listening->ctl();
    EXPECT_EQ(ctl.generation, 1u) << "refused: " << refused;
    EXPECT_EQ(ctl.recording_hold, !refused) << "refused: " << refused;
    if (!refused) shell.stop_recording();
  }
}

TEST(DetectCommands, ARefusedPatchLeavesTheFileByteForByte) {
  DetectShell shell;
  auto detection = shell.start_detection();
  ASSERT_TRUE(shell.call("set_detect_settings", R"({"patch":{"showCapsule":false}})")["ok"]);
  const std::string file = file_text(shell.settings_file());
  ASSERT_FALSE(file.empty());

  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"patch":{"alwaysOn":{"splitAfterMin":31}}})", corvane::detect::view::kBadSplit},
      {R"({"patch":{"appRules":{"not_an_app":"never"}}})", corvane::detect::view::kUnknownApp},
      {R"({"patch":{"appRules":{"phone_link":"never"}}})", corvane::detect::view::kUnknownApp},
      {R"({"patch":{"colour":"red"}})", kNotUnderstood},
      {R"({"patch":5})", kNotUnderstood},
      {R"({"patch":null})", kNotUnderstood},
  };
  const auto statuses = shell.sent(corvane::detect::status::kStatusEvent).size();
  for (const auto& [args, sentence] : refused) {
    EXPECT_EQ(shell.refusal("set_detect_settings", args), sentence) << args;
    EXPECT_EQ(file_text(shell.settings_file()), file) << args;
  }
  EXPECT_EQ(shell.sent(corvane::detect::status::kStatusEvent).size(), statuses);

  shell.restricted(true);
  EXPECT_EQ(shell.refusal("set_detect_settings", R"({"patch":{"startAtLogin":true}})"),
            "Off while Restricted mode is on, so Orvek never opens at login by itself.");
  EXPECT_EQ(file_text(shell.settings_file()), file);

  // The empty patch answers the view as it is.
  auto shown = shell.call("set_detect_settings", R"({"patch":{}})");
  ASSERT_TRUE(shown["ok"]);
  EXPECT_EQ(shown["value"]["showCapsule"], false);
  EXPECT_EQ(shown["value"]["startAtLoginNote"],
            "Off while Restricted mode is on, so Orvek never opens at login by itself.");
  EXPECT_EQ(shell.call("get_detect_settings")["value"], shown["value"]);
  EXPECT_EQ(file_text(shell.settings_file()), file);

  // An approved assistant request runs the same command to completion.
  shell.restricted(false);
  auto allowed = corvane::detect::commands::set_detect_settings(shell.app, R"({"startAtLogin":false})");
  ASSERT_TRUE(allowed) << allowed.error();
  EXPECT_EQ(detection->settings().start_at_login, false);
}

TEST(DetectCommands, AnswersAnOfferOnlyWithAKnownChoiceAndItsNumber) {
  DetectShell shell;
  shell.start_detection();
  const qarn_detect::detector::Candidate zoom{.app_id = "zoom", .app_name = "Zoom", .source = "zoom"};
  const std::uint64_t t0 = now_ms();
  service::tick(shell.app, t0, std::vector{zoom});
  service::tick(shell.app, t0 + 2'500, std::vector{zoom});
  auto status = shell.call("detect_status");
  ASSERT_TRUE(status["value"]["offer"].is_object()) << status;
  const std::uint64_t id = status["value"]["offer"]["id"];

  for (std::string_view choice : {"Record", "NOT_THIS_ONE", "later"})
    EXPECT_EQ(shell.refusal("detect_respond", json{{"offerId", id}, {"choice", choice}}.dump()), kNotUnderstood);
  EXPECT_EQ(shell.refusal("detect_respond", json{{"offerId", id + 1}, {"choice", "not_this_one"}}.dump()),
            "That call is no longer waiting.");
  auto answered = shell.call("detect_respond", json{{"offerId", id}, {"choice", "not_this_one"}}.dump());
  ASSERT_TRUE(answered["ok"]) << answered;
  EXPECT_EQ(answered["value"]["offer"], nullptr);
}

TEST(DetectCommands, PausesTheRunningRecordingThroughTheRecorder) {
  DetectShell shell;
  shell.start_detection();
  EXPECT_EQ(shell.refusal("set_recording_paused", R"({"paused":true})"), "Nothing is recording.");
  shell.start_recording();
  auto paused = shell.call("set_recording_paused", R"({"paused":true})");
  ASSERT_TRUE(paused["ok"]) << paused;
  EXPECT_EQ(paused["value"]["paused"], true);
  const auto pushed = shell.rig.statuses().size();
  auto again = shell.call("set_recording_paused", R"({"paused":true})");
  EXPECT_EQ(again["value"]["paused"], true);
  EXPECT_EQ(shell.rig.statuses().size(), pushed + 1) << "asked again, the status is sent again";
  EXPECT_EQ(shell.rig.backend->capture->pause_calls, 1);

  EXPECT_EQ(shell.call("open_main_window"), json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(shell.app.shown(), 1);
}

}  // namespace detect_commands_test
