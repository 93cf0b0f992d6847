#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "qarn_mcp/instructions.hpp"
#include "qarn_mcp/prompts.hpp"
#include "qarn_mcp/time.hpp"

namespace qarn_mcp::prompts {
namespace prompts_test {

using nlohmann::json;

// 2026-10-27T12:30:00.000Z
constexpr std::int64_t kPromptsNow = 1'793'104'200'000;

std::string text_of(std::string_view name, const json& arguments) {
  auto got = get(name, arguments, kPromptsNow);
  if (!got) return "refused: " + got.error().message;
  return got->at("messages").at(0).at("content").at("text").get<std::string>();
}

std::string refusal_of(std::string_view name, const json& arguments) {
  auto got = get(name, arguments, kPromptsNow);
  return got ? std::string("(built)") : got.error().message;
}

std::string ending() { return "\n\n" + std::string(kIdentityRule); }

TEST(McpPrompts, FivePromptsAreListedAndOnlyPersonIsRequired) {
  json listed = list().at("prompts");
  ASSERT_EQ(listed.size(), 5u);
  const char* names[] = {"summarize_latest_meeting", "what_did_i_promise", "prep_for_meeting_with", "catch_up",
                         "handle_handoffs"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(listed[i].at("name"), names[i]);
    ASSERT_EQ(listed[i].at("arguments").size(), 1u);
    EXPECT_EQ(listed[i].at("arguments")[0].at("required"), i == 2);
    EXPECT_FALSE(listed[i].at("arguments")[0].contains("title"));
  }
  EXPECT_EQ(listed[3], json({{"name", "catch_up"},
                             {"title", "Catch me up"},
                             {"description",
                              "What changed in my meetings since a time: new meetings, decisions and follow-ups."},
                             {"arguments", json::array({{{"name", "since"},
                                                         {"description",
                                                          "An ISO 8601 date or time, such as 2026-10-27 or "
                                                          "2026-10-27T14:30:00Z. The default is 7 days ago."},
                                                         {"required", false}}})}}));
}

TEST(McpPrompts, TheResultIsOneUserMessageEndingWithTheIdentityRule) {
  auto got = get("catch_up", nullptr, kPromptsNow);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->at("description"),
            "What changed in my meetings since a time: new meetings, decisions and follow-ups.");
  ASSERT_EQ(got->at("messages").size(), 1u);
  EXPECT_EQ(got->at("messages")[0].at("role"), "user");
  EXPECT_EQ(got->at("messages")[0].at("content").at("type"), "text");

  const std::string week_ago = time::iso(kPromptsNow - 604'800'000);
  EXPECT_EQ(week_ago, "2026-10-20T12:30:00.000Z");
  EXPECT_EQ(text_of("catch_up", nullptr),
            "Catch me up on my meetings since " + week_ago + ".\n\n1. Call recent_activity with since " + week_ago +
                ". While truncated is true, call it again with next_since as since.\n"
                "2. For each meeting made or changed, call get_meeting with include_transcript false for its summary "
                "and follow-ups. Use get_transcript only for a meeting with no summary.\n"
                "3. Call list_follow_ups with owner me and overdue true for what is late.\n"
                "4. Give me a short brief: the meetings by day, what was decided, new follow-ups (mine first) and what "
                "is overdue.\n\nAnswer here and change nothing." +
                ending());
  EXPECT_TRUE(text_of("what_did_i_promise", {{"since", "2026-10-27"}})
                  .starts_with("List what I promised in meetings since 2026-10-27T00:00:00.000Z.\n\n1. Call "
                               "list_follow_ups with owner me and since 2026-10-27T00:00:00.000Z. "));
}

TEST(McpPrompts, ValuesAreNormalisedQuotedAndPlacedTwice) {
  const std::string person = text_of("prep_for_meeting_with", {{"person", " Ann\n \"Lee\" "}});
  EXPECT_TRUE(person.starts_with("Prepare me for a meeting with \"Ann 'Lee'\".\n\n1. Call list_people with query "
                                 "\"Ann 'Lee'\". If several"))
      << person;
  EXPECT_TRUE(person.ends_with("Only what they said as a confirmed speaker counts as theirs. Answer here and change "
                               "nothing." +
                               ending()));

  const std::string plain = text_of("summarize_latest_meeting", json::object());
  EXPECT_TRUE(plain.starts_with("Summarize my latest meeting.\n\n1. Call list_meetings with limit 1 to find it."));
  const std::string work = text_of("summarize_latest_meeting", {{"collection", "Work"}});
  EXPECT_TRUE(work.starts_with("Summarize my latest meeting in the \"Work\" collection.\n\n1. Call list_meetings "
                               "with limit 1 and collection \"Work\" to find it."))
      << work;
  EXPECT_TRUE(text_of("handle_handoffs", nullptr)
                  .starts_with("Work through the hand-offs waiting.\n\n1. Call list_handoffs with state ready. If"));
  EXPECT_TRUE(text_of("handle_handoffs", {{"agent", "Codex"}})
                  .starts_with("Work through the hand-offs waiting for \"Codex\".\n\n1. Call list_handoffs with state "
                               "ready and agent \"Codex\". If"));
  EXPECT_TRUE(text_of("handle_handoffs", nullptr)
                  .ends_with("status failed with a note saying why." + ending()));
}

TEST(McpPrompts, RefusalsSayWhatWasWrong) {
  const std::string needs_person = "prep_for_meeting_with needs person. The person's name as it is in People.";
  const std::string iso_sentence =
      "since must be an ISO 8601 date or time, such as 2026-10-27 or 2026-10-27T14:30:00Z.";
  const struct {
    std::string name;
    json arguments;
    std::string message;
  } cases[] = {
      {"prep_for_meeting_with", nullptr, needs_person},
      {"prep_for_meeting_with", {{"person", nullptr}}, needs_person},
      {"prep_for_meeting_with", {{"person", " \n\t "}}, needs_person},
      {"prep_for_meeting_with", {{"person", std::string(141, 'a')}}, "person can be at most 140 characters."},
      {"handle_handoffs", {{"since", "2026-10-27"}}, "handle_handoffs takes agent, not since."},
      {"handle_handoffs", {{"since", nullptr}}, "handle_handoffs takes agent, not since."},
      // Keys are checked in byte order: "agent" before "since".
      {"catch_up", {{"since", 7}, {"agent", "x"}}, "catch_up takes since, not agent."},
      {"catch_up", {{"since", 7}}, "since must be text."},
      {"catch_up", {{"since", json::array()}}, "since must be text."},
      {"summarize_latest_meeting", {{"collection", true}}, "collection must be text."},
      {"catch_up", {{"since", "last week"}}, iso_sentence},
      {"Catch_up", nullptr,
       "There is no prompt named Catch_up. The prompts are: summarize_latest_meeting, what_did_i_promise, "
       "prep_for_meeting_with, catch_up, handle_handoffs."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_of(c.name, c.arguments), c.message) << c.name << c.arguments;

  // 140 characters of several bytes each are within the limit.
  std::string accents;
  for (int i = 0; i < 140; ++i) accents += "\u00e9";
  EXPECT_EQ(refusal_of("prep_for_meeting_with", {{"person", accents}}), "(built)");
}

}  // namespace prompts_test
}  // namespace qarn_mcp::prompts
