#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "agent_library.hpp"
#include "qarn_mcp/tools/calendar.hpp"
#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::tools::calendar_tools_test {
namespace {

using nlohmann::json;

json event(std::string title, std::string starts_at = "2026-10-27T14:30:00Z",
           std::string ends_at = "2026-10-27T15:00:00Z") {
  return {{"title", std::move(title)}, {"starts_at", std::move(starts_at)}, {"ends_at", std::move(ends_at)}};
}

class McpCalendarTool : public store::testing::AgentLibrary {
 protected:
  Result<> send(std::string_view agent, json events) const {
    return tools::call(store(), agent, "set_upcoming_meetings", {{"events", std::move(events)}});
  }
};

std::string calendar_refusal(const Result<>& result) { return result ? "(no failure)" : result.error().message(); }

TEST(McpCalendarToolDef, OneIdempotentToolWithAClosedEventSchema) {
  const auto defs = calendar::defs();
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].effect, ToolEffect::IdempotentWrite);
  const json& events = defs[0].input_schema.at("properties").at("events");
  EXPECT_EQ(events.at("maxItems"), 500);
  EXPECT_EQ(events.at("items").at("required"), json({"title", "starts_at", "ends_at"}));
  EXPECT_EQ(events.at("items").at("additionalProperties"), false);
  EXPECT_EQ(defs[0].input_schema.at("required"), json({"events"}));
}

TEST_F(McpCalendarTool, EachAgentReplacesOnlyItsOwnList) {
  json standup = event("Standup");
  standup["source_app"] = "  ";
  standup["attendees"] = {" Ann ", "Bo"};
  auto from_a = send("A", {standup, event("Lunch", "2026-10-27", "2026-10-27")});
  ASSERT_TRUE(from_a) << calendar_refusal(from_a);
  ASSERT_TRUE(send("B", {event("Review")}));
  const json& events = from_a->at("events");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].at("title"), "Lunch");  // a date alone is midnight UTC
  EXPECT_EQ(events[0].at("starts_at"), "2026-10-27T00:00:00.000Z");
  EXPECT_EQ(events[1].at("source_app"), nullptr);
  EXPECT_EQ(events[1].at("attendees"), json({"Ann", "Bo"}));
  EXPECT_EQ(events[1].at("auto_record"), false);

  // The same list again keeps the ids; a known event keeps the user's choice
  // whatever the case and blanks of its title.
  auto again = send("A", {standup, event("Lunch", "2026-10-27", "2026-10-27")});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->at("events"), events);
  exec("UPDATE upcoming_meetings SET auto_record = 1 WHERE supplied_by = 'A' AND title = 'Standup'");
  auto renamed = send("A", {event(" STANDUP ")});
  ASSERT_TRUE(renamed) << calendar_refusal(renamed);
  ASSERT_EQ(renamed->at("events").size(), 1u);
  EXPECT_EQ(renamed->at("events")[0].at("id"), events[1].at("id"));
  EXPECT_EQ(renamed->at("events")[0].at("title"), "STANDUP");
  EXPECT_EQ(renamed->at("events")[0].at("auto_record"), true);

  auto cleared = send("A", json::array());
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->at("events"), json::array());
  EXPECT_EQ(shell("SELECT supplied_by, title FROM upcoming_meetings;"), "B|Review\n");
}

TEST_F(McpCalendarTool, TheFirstBadEventIsAnsweredAndNothingChanges) {
  ASSERT_TRUE(send("A", {event("Kept")}));
  const std::string before = dump();
  json many_attendees = event("Big");
  many_attendees["attendees"] = json::array();
  for (int i = 0; i < 101; ++i) many_attendees["attendees"].push_back("p" + std::to_string(i));
  json blank_attendee = event("Team");
  blank_attendee["attendees"] = {"Ann", " "};
  json long_source = event("Call");
  long_source["source_app"] = std::string(65, 's');
  json ringing_attendee = event("Team");
  ringing_attendee["attendees"] = {"Ann", std::string("Bob\a\0", 5)};
  json escaping_source = event("Call");
  escaping_source["source_app"] = "Zoom\x1b[31m";
  const json too_many = json(std::vector<json>(501, event("", "not a time")));

  const struct {
    json events;
    std::string refusal;
  } cases[] = {
      {too_many, "events can have at most 500 items."},
      {{event("Fine"), event("Bad", "soon")},
       "starts_at must be an ISO 8601 date or time, such as 2026-10-27 or 2026-10-27T14:30:00Z."},
      {{event("Bad", "2026-10-27T14:30:00Z", "later")},
       "ends_at must be an ISO 8601 date or time, such as 2026-10-27 or 2026-10-27T14:30:00Z."},
      {{event("Early", "2026-10-27T14:30:00.000Z", "2026-10-27T14:29:59.999Z"), event("", "x")},
       "An event cannot end before it starts."},
      {{many_attendees}, "attendees can have at most 100 items."},
      {{event("  ")}, "title cannot be empty."},
      {{event(std::string(141, 't'))}, "title can be at most 140 characters."},
      {{long_source}, "source_app can be at most 64 characters."},
      {{blank_attendee}, "each attendee cannot be empty."},
      // A control is told before the length.
      {{event("Plan\u009b" + std::string(141, 't'))}, "title holds a control character."},
      {{ringing_attendee}, "each attendee holds a control character."},
      {{escaping_source}, "source_app holds a control character."},
  };
  for (const auto& c : cases) {
    auto refused = send("A", c.events);
    ASSERT_FALSE(refused) << c.refusal;
    EXPECT_EQ(refused.error().kind(), ToolError::Kind::BadArguments);
    EXPECT_EQ(refused.error().message(), c.refusal);
  }
  EXPECT_EQ(dump(), before);

  // An end equal to the start and 500 events are accepted.
  EXPECT_TRUE(send("A", {event("Instant", "2026-10-27T14:30:00Z", "2026-10-27T14:30:00Z")}));
  json five_hundred = json::array();
  for (int i = 0; i < 500; ++i) five_hundred.push_back(event("E" + std::to_string(i)));
  auto accepted = send("A", five_hundred);
  ASSERT_TRUE(accepted) << calendar_refusal(accepted);
  EXPECT_EQ(accepted->at("events").size(), 500u);

  auto unknown_key = send("A", {{{"title", "T"}, {"starts_at", "2026-10-27"}, {"ends_at", "2026-10-27"}, {"x", 1}}});
  ASSERT_FALSE(unknown_key);
  EXPECT_EQ(unknown_key.error().kind(), ToolError::Kind::BadArguments);
  auto null_attendees = event("T");
  null_attendees["attendees"] = nullptr;
  EXPECT_FALSE(send("A", {null_attendees}));
}

}  // namespace
}  // namespace qarn_mcp::tools::calendar_tools_test
