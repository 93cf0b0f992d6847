// The settings screen's view of `detect.json` and the patches it sends:
// what the view shows (the start-at-login rule among it), which patches are
// read, and which values `apply_patch` refuses without changing anything.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_test_support.hpp"
#include "corvane/detect/view.hpp"
#include "qarn_detect/apps.hpp"

namespace detect_view_test {

using namespace corvane::detect::view;
using nlohmann::json;

const Ctx kFree{.supported = true, .brumvel_device = false, .restricted = false, .exe_target_ok = true};

DetectSettingsPatch read(std::string_view text) {
  auto patch = parse_patch(text, "unreadable");
  EXPECT_TRUE(patch) << text;
  return patch.value_or(DetectSettingsPatch{});
}

std::string refusal(const DetectSettings& settings, std::string_view text, const Ctx& ctx = kFree) {
  auto applied = apply_patch(settings, read(text), ctx);
  return applied ? std::string("(applied)") : applied.error();
}

TEST(DetectSettingsView, ListsEveryKnownAppAndTheStoredRulesInOrder) {
  DetectSettings settings;
  settings.app_rules = {{"zoom", AppRule::Never}, {"gone_app", AppRule::Always}};
  settings.set_meeting_rule("Weekly  Sync", MeetingRule::Always);
  settings.set_meeting_rule("all hands", MeetingRule::Never);
  const json shown = json::parse(to_json(view(settings, kFree)));

  const auto known = qarn_detect::apps::known_apps();
  ASSERT_EQ(shown["appRules"].size(), known.size());
  for (std::size_t i = 0; i < known.size(); ++i) {
    EXPECT_EQ(shown["appRules"][i]["appId"], known[i].first);
    EXPECT_NE(known[i].first, "phone_link");
    EXPECT_EQ(shown["appRules"][i]["rule"], known[i].first == "zoom" ? "never" : "ask");
    // An application without a Linux client says so instead of taking a rule.
    const bool unmatched = known[i].first == "whatsapp" || known[i].first == "goto" || known[i].first == "ringcentral";
    EXPECT_EQ(shown["appRules"][i]["note"].is_string(), unmatched) << known[i].first;
  }
  EXPECT_EQ(shown["appRules"][7], json::parse(R"({"appId":"whatsapp","appName":"WhatsApp","rule":"ask","note":
      "Orvek cannot recognise WhatsApp on Linux. Its calls in a web browser follow that browser's rule."})"));
  EXPECT_EQ(shown["meetingRules"], json::parse(R"([{"title":"all hands","rule":"never"},
                                                   {"title":"weekly sync","rule":"always"}])"));
  EXPECT_EQ(shown["alwaysOn"], json::parse(R"({"enabled":false,"splitAfterMin":3,"keepAudioDays":30,
                                               "pauseOnLock":true})"));
  EXPECT_EQ(to_json(view(settings, kFree)).rfind(R"({"supported":true,"callDetection":true,"showCapsule":true,)"
                                                 R"("startAtLogin":false,"startAtLoginAllowed":true,)"
                                                 R"("startAtLoginNote":null,"appRules":[)",
                                                 0),
            0u);
}

TEST(DetectSettingsView, StartAtLoginFollowsPlatformRestrictedModeAndLocation) {
  struct Case {
    Ctx ctx;
    std::optional<bool> stored;
    LoginState shown;
  };
  const Ctx unsupported{.supported = false, .restricted = false};
  const Ctx restricted{.supported = true, .restricted = true};
  const Ctx elsewhere{.supported = true, .restricted = false, .exe_target_ok = false};
  const Case cases[] = {
      {unsupported, true, {std::string(kLoginNotHere), false, false}},
      {restricted, true, {std::string(kLoginRestricted), false, false}},
      {kFree, std::nullopt, {std::nullopt, false, true}},
      {kFree, true, {std::nullopt, true, true}},
      {elsewhere, false, {std::string(kLoginMoveApp), false, false}},
      {elsewhere, true, {std::string(kLoginMoveApp), true, true}},
  };
  for (const Case& c : cases) {
    DetectSettings settings;
    settings.start_at_login = c.stored;
    EXPECT_EQ(login(c.ctx, settings), c.shown) << c.shown.note.value_or("-");
    const DetectSettingsView shown = view(settings, c.ctx);
    EXPECT_EQ(shown.start_at_login, c.shown.value);
    EXPECT_EQ(shown.start_at_login_allowed, c.shown.allowed);
    EXPECT_EQ(shown.start_at_login_note, c.shown.note);
  }

  DetectSettings off;
  const Ctx restricted_ctx{.supported = true, .restricted = true};
  EXPECT_EQ(refusal(off, R"({"startAtLogin":true})", restricted_ctx), kLoginRestricted);
  auto switched_off = apply_patch(off, read(R"({"startAtLogin":false})"), restricted_ctx);
  ASSERT_TRUE(switched_off);
  EXPECT_EQ(switched_off->start_at_login, false);
  EXPECT_EQ(refusal(off, R"({"startAtLogin":true})", elsewhere), kLoginMoveApp);
  DetectSettings on;
  on.start_at_login = true;
  EXPECT_EQ(refusal(on, R"({"startAtLogin":true})", elsewhere), "(applied)");
}

TEST(DetectSettingsPatchReading, AcceptsTheSixKeysOrSixValuesAndNothingElse) {
  for (std::string_view unreadable :
       {"null", "5", R"({"callDetection":true,"colour":"red"})", "[null,null,null,null,null]",
        R"({"callDetection":"yes"})", R"({"appRules":{"zoom":"Always"}})", R"({"meetingRules":{"x":"ask"}})",
        R"({"alwaysOn":{"splitAfterMin":"3"}})", R"({"alwaysOn":[null,null,null]})", "not json"}) {
    auto& log = corvane::testing::MemoryLog::install();
    const auto warned = log.matching("set_detect_settings: ").size();
    EXPECT_EQ(parse_patch(unreadable, "unreadable").error(), "unreadable") << unreadable;
    EXPECT_EQ(log.matching("set_detect_settings: ").size(), warned + 1) << unreadable;
  }
  DetectSettings settings;
  settings.app_rules["zoom"] = AppRule::Always;
  for (std::string_view unchanged : {"{}", R"({"alwaysOn":null})", "[null,null,null,null,null,null]",
                                     R"({"alwaysOn":[null,null,null,null]})", R"({"appRules":{"teams":"ask"}})"}) {
    auto applied = apply_patch(settings, read(unchanged), kFree);
    ASSERT_TRUE(applied) << unchanged;
    EXPECT_EQ(*applied, settings) << unchanged;
  }
}

TEST(DetectSettingsPatchApplying, RefusesBadValuesAndKeepsTheSettings) {
  DetectSettings settings;
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"alwaysOn":{"splitAfterMin":0}})", kBadSplit},
      {R"({"alwaysOn":{"splitAfterMin":31}})", kBadSplit},
      {R"({"alwaysOn":{"splitAfterMin":2.5}})", kBadSplit},
      {R"({"alwaysOn":{"splitAfterMin":-1}})", kBadSplit},
      {R"({"alwaysOn":{"splitAfterMin":4294967296}})", kBadSplit},
      {R"({"alwaysOn":{"keepAudioDays":1.5}})", kBadKeepDays},
      {R"({"alwaysOn":{"keepAudioDays":-1}})", kBadKeepDays},
      {R"({"appRules":{"zoom":"never","skype_classic":"always"}})", kUnknownApp},
      {R"({"appRules":{"phone_link":"never"}})", kUnknownApp},
      {R"({"appRules":{"goto":"always"}})",
       "Orvek cannot recognise GoTo Meeting on Linux. Its calls in a web browser follow that browser's rule."},
      {R"({"callDetection":false,"alwaysOn":{"splitAfterMin":31}})", kBadSplit},
  };
  for (const auto& [patch, sentence] : refused) EXPECT_EQ(refusal(settings, patch), sentence) << patch;

  auto applied = apply_patch(settings,
                             read(R"({"callDetection":false,"showCapsule":false,"appRules":{"zoom":"never"},
                                      "meetingRules":{"  Board   Meeting ":"never","":"always"},
                                      "alwaysOn":{"enabled":true,"splitAfterMin":30,"keepAudioDays":0,
                                                  "pauseOnLock":false}})"),
                             kFree);
  ASSERT_TRUE(applied);
  EXPECT_FALSE(applied->call_detection);
  EXPECT_FALSE(applied->show_capsule);
  EXPECT_EQ(applied->app_rules, (decltype(settings.app_rules){{"zoom", AppRule::Never}}));
  EXPECT_EQ(applied->meeting_rules, (decltype(settings.meeting_rules){{"board meeting", MeetingRule::Never}}));
  EXPECT_EQ(applied->always_on.split_after_min, 30u);
  EXPECT_EQ(applied->always_on.keep_audio_days, 0u);
  EXPECT_TRUE(applied->always_on.enabled);
  EXPECT_FALSE(applied->always_on.pause_on_lock);

  // "ask" and null remove what is stored, by the title's normalised form.
  auto removed = apply_patch(*applied, read(R"({"appRules":{"zoom":"ask"},"meetingRules":{"BOARD meeting":null}})"),
                             kFree);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->app_rules.empty());
  EXPECT_TRUE(removed->meeting_rules.empty());
}

}  // namespace detect_view_test
