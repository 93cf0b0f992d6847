#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/qarn-core/tests/local_time_support.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/imports.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/tools/followups.hpp"
#include "qarn_mcp/tools/tools.hpp"
#include "temp_dir.hpp"

namespace qarn_mcp::tools::followup_tools_test {
namespace {

using nlohmann::json;
using qarn_core::testing::utc_ms;

TEST(McpFollowUpTools, DefinitionsListThreeToolsWithClosedSchemas) {
  auto defs = followups::defs();
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(defs[0].name, "add_follow_ups");
  EXPECT_EQ(defs[0].effect, ToolEffect::Write);
  EXPECT_EQ(defs[1].name, "list_follow_ups");
  EXPECT_EQ(defs[1].effect, ToolEffect::ReadOnly);
  EXPECT_EQ(defs[2].name, "update_follow_up");
  EXPECT_EQ(defs[2].effect, ToolEffect::IdempotentWrite);
  for (const auto& def : defs) EXPECT_EQ(def.input_schema.at("additionalProperties"), false) << def.name;

  const json& items = defs[0].input_schema.at("properties").at("items");
  EXPECT_EQ(items.at("minItems"), 1);
  EXPECT_EQ(items.at("maxItems"), 100);
  EXPECT_EQ(items.at("items").at("required"), json::array());
  EXPECT_EQ(items.at("items").at("additionalProperties"), false);
  EXPECT_EQ(items.at("items").at("properties").at("due").at("description"),
            "When it is due. An ISO 8601 date or time, such as 2026-10-27 or 2026-10-27T14:30:00Z. A time without "
            "an offset is read as UTC. A date without a time is due that day, all day.");
  EXPECT_FALSE(defs[0].input_schema.at("properties").at("meeting_id").contains("description"));
  EXPECT_EQ(defs[0].input_schema.at("required"), json({"meeting_id", "items"}));

  EXPECT_EQ(defs[1].input_schema.at("required"), json::array());
  const json& limit = defs[1].input_schema.at("properties").at("limit");
  EXPECT_EQ(limit.at("minimum"), 1);
  EXPECT_EQ(limit.at("maximum"), 200);
  EXPECT_EQ(defs[2].input_schema.at("properties").at("state").at("enum"), json({"open", "done", "dropped"}));
  EXPECT_EQ(defs[2].input_schema.at("required"), json({"follow_up_id"}));

  // The tool layer lists them in their places among the others.
  std::vector<std::string> names;
  for (const auto& def : tools::list()) names.push_back(def.name);
  auto at = [&](std::string_view name) { return std::ranges::find(names, name) - names.begin(); };
  EXPECT_LT(at("add_follow_ups"), at("list_follow_ups"));
  EXPECT_EQ(at("list_follow_ups") + 1, at("update_follow_up"));
}

TEST(McpFollowUpTools, ItemsAreCheckedInOrderAsNewFollowUpsOrCorrections) {
  const std::string long_owner(141, 'x');
  const struct {
    json item;
    const char* refusal;  // none: accepted
  } cases[] = {
      {{{"id", "F1"}, {"source_ms", 0}},
       "A correction changes only the text, owner or due. Leave source_ms and external_ref out when you give an id."},
      {{{"id", "F1"}, {"external_ref", "x"}, {"text", "t"}},
       "A correction changes only the text, owner or due. Leave source_ms and external_ref out when you give an id."},
      {{{"id", "F1"}, {"text", "  "}}, "Give the text, owner or due to change along with the follow-up's id."},
      {{{"id", "  "}, {"text", "t"}}, "id cannot be empty."},
      {{{"id", "F1"}, {"owner", long_owner}}, "owner can be at most 140 characters."},
      {{{"id", "F1"}, {"owner", "Ada\a"}}, "owner holds a control character."},
      {{{"text", "t"}, {"owner", "Ada\u009b31m"}}, "owner holds a control character."},
      {{{"id", "F1"}, {"due", "soon"}},
       "due must be an ISO 8601 date or time, such as 2026-10-27 or 2026-10-27T14:30:00Z."},
      {{{"id", "F1"}, {"owner", "   "}}, nullptr},
      {{{"id", "F1"}, {"due", ""}}, nullptr},
      {{{"owner", "Ada"}}, "A new follow-up needs text. To correct one already filed, give its id."},
      {{{"text", " "}}, "text cannot be empty."},
      {{{"text", "t"}, {"due", " "}},
       "due must be an ISO 8601 date or time, such as 2026-10-27 or 2026-10-27T14:30:00Z."},
      {{{"text", "t"}, {"source_ms", -1}}, "source_ms cannot be negative."},
      {{{"text", "t"}, {"external_ref", std::string(1001, 'r')}}, "external_ref can be at most 1000 characters."},
      {{{"text", "t"}, {"owner", " "}, {"external_ref", " "}, {"source_ms", 0}}, nullptr},
  };
  for (const auto& c : cases) {
    auto arg = parse<followups::FollowUpArg>("add_follow_ups", c.item);
    ASSERT_TRUE(arg) << c.item;
    auto item = followups::follow_up_item(*arg);
    if (c.refusal) {
      ASSERT_FALSE(item) << c.item;
      EXPECT_EQ(item.error(), ToolError(ToolError::Kind::BadArguments, c.refusal)) << c.item;
    } else {
      EXPECT_TRUE(item) << c.item << item.error().message();
    }
  }

  // A correction's blank owner clears, a blank due clears; a new item's blank
  // owner and outside reference are none.
  auto fix = followups::follow_up_item(
      *parse<followups::FollowUpArg>("add_follow_ups", json{{"id", " F1 "}, {"owner", "  "}, {"due", ""}}));
  const auto& correction = std::get<store::followups::Correction>(*fix);
  EXPECT_EQ(correction.id, "F1");
  EXPECT_EQ(correction.owner, "");
  EXPECT_EQ(correction.due, store::followups::Patch<store::followups::Due>(std::in_place));
  EXPECT_EQ(correction.text, std::nullopt);
  auto fresh = followups::follow_up_item(*parse<followups::FollowUpArg>(
      "add_follow_ups", json::array({nullptr, " Book room ", " ", nullptr, 5, nullptr})));
  const auto& item = std::get<store::followups::NewItem>(*fresh);
  EXPECT_EQ(item.text, "Book room");
  EXPECT_EQ(item.owner, std::nullopt);
  EXPECT_EQ(item.source_ms, 5);
}

// The tools over a real library, in Berlin time at 10:00 local on 27
// October 2026.
class FollowUpToolCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = qarn_core::Db::open(dir_ / "corvane.db");
    ASSERT_TRUE(db);
    db_ = std::make_shared<qarn_core::Db>(std::move(*db));
    store_.emplace(store::CoreStore(db_, dir_.path())
                       .with_clock(std::make_shared<qarn_core::ManualClock>(utc_ms(2026, 10, 27, 9))));
    auto made = qarn_core::repo::MeetingRepo(*db_).create({.started_at = utc_ms(2026, 10, 26), .origin_device = "d"});
    ASSERT_TRUE(made);
    meeting_ = made->id;
  }

  Result<> run(std::string_view name, const json& arguments) { return call(*store_, "claude", name, arguments); }

  std::int64_t rows() {
    auto n = db_->with_conn([](qarn_core::Conn& conn) { return conn.query_int64("SELECT COUNT(*) FROM follow_ups"); });
    return n ? *n : -1;
  }

  qarn_core::testing::ScopedTz berlin_{"Europe/Berlin"};
  qarn_test::TempDir dir_;
  std::shared_ptr<qarn_core::Db> db_;
  std::optional<store::CoreStore> store_;
  std::string meeting_;
};

TEST_F(FollowUpToolCalls, FilingAnswersTheIdsAndListingShowsLocalDues) {
  auto owner = db_->with_tx([](qarn_core::Conn& conn) {
    return qarn_core::repo::PeopleRepo::create_in(conn, {.name = "Kim", .is_owner = true}, 1);
  });
  ASSERT_TRUE(owner);
  auto filed = run("add_follow_ups",
                   {{"meeting_id", meeting_},
                    {"items", json::parse(R"([{"text":"Send deck","owner":"me","due":"2026-10-27"},
                                              {"text":"Book room","due":"2026-10-27T14:30:00"}])")}});
  ASSERT_TRUE(filed) << filed.error().message();
  ASSERT_EQ(filed->at("ids").size(), 2u);

  auto listed = run("list_follow_ups", nullptr);
  ASSERT_TRUE(listed) << listed.error().message();
  const json& items = listed->at("follow_ups");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].at("id"), filed->at("ids")[0]);
  EXPECT_EQ(items[0].at("due"), "2026-10-27T11:00:00.000Z");
  EXPECT_EQ(items[0].at("due_all_day"), true);
  EXPECT_EQ(items[0].at("due_local"), "2026-10-27");
  EXPECT_EQ(items[0].at("owner"), "Kim");
  EXPECT_EQ(items[1].at("id"), filed->at("ids")[1]);
  EXPECT_EQ(items[1].at("due"), "2026-10-27T14:30:00.000Z");
  EXPECT_EQ(items[1].at("due_local"), "2026-10-27T15:30");
  EXPECT_EQ(items[1].size(), 16u);

  // A since date alone counts from midnight UTC.
  EXPECT_EQ(run("list_follow_ups", {{"since", "2026-10-26"}})->at("follow_ups").size(), 2u);
  EXPECT_EQ(run("list_follow_ups", {{"since", "2026-10-26T00:00:01Z"}})->at("follow_ups").size(), 0u);
  EXPECT_EQ(run("list_follow_ups", {{"state", "all"}, {"overdue", true}})->at("follow_ups").size(), 0u);
}

TEST_F(FollowUpToolCalls, ARefusedCallWritesNothing) {
  json items = json::array();
  for (int i = 0; i < 101; ++i) items.push_back({{"text", "t"}});
  const struct {
    const char* tool;
    json arguments;
    const char* refusal;
  } cases[] = {
      {"add_follow_ups", {{"meeting_id", meeting_}, {"items", json::array()}}, "items needs at least 1 item."},
      {"add_follow_ups", {{"meeting_id", meeting_}, {"items", items}}, "items can have at most 100 items."},
      {"add_follow_ups",
       {{"meeting_id", meeting_}, {"items", {{{"text", "fine"}}, {{"text", "t"}, {"due", "someday"}}}}},
       "due must be an ISO 8601 date or time, such as 2026-10-27 or 2026-10-27T14:30:00Z."},
      {"add_follow_ups", {{"meeting_id", " "}, {"items", {{{"text", "fine"}}}}}, "meeting_id cannot be empty."},
      {"list_follow_ups", {{"state", "done"}, {"overdue", true}},
       "Only an open follow-up can be overdue. Leave state out, or use open or all, with overdue."},
      {"list_follow_ups", {{"state", "late"}}, "state must be open, done, dropped or all."},
      {"list_follow_ups", {{"limit", 0}}, "limit must be between 1 and 200."},
      {"list_follow_ups", {{"meeting", "x"}},
       "The arguments for list_follow_ups are not valid: unknown field `meeting`, expected one of `state`, `owner`, "
       "`meeting_id`, `collection`, `since`, `until`, `due_before`, `due_after`, `overdue`, `limit`."},
      {"update_follow_up", {{"follow_up_id", "F"}},
       "update_follow_up needs at least one of text, owner, due, state or external_ref."},
      {"update_follow_up", {{"follow_up_id", "F"}, {"text", " "}},
       "update_follow_up needs at least one of text, owner, due, state or external_ref."},
      {"update_follow_up", {{"follow_up_id", "F"}, {"state", "Done"}}, "state must be open, done or dropped."},
      {"update_follow_up", {{"follow_up_id", "F"}, {"state", " "}}, "state must be open, done or dropped."},
  };
  for (const auto& c : cases) {
    auto result = run(c.tool, c.arguments);
    ASSERT_FALSE(result) << c.refusal;
    EXPECT_EQ(result.error(), ToolError(ToolError::Kind::BadArguments, c.refusal));
  }
  EXPECT_EQ(rows(), 0);
}

TEST_F(FollowUpToolCalls, UpdateClearsWithEmptyValuesAndPassesStoreErrorsThrough) {
  auto filed = run("add_follow_ups", {{"meeting_id", meeting_},
                                      {"items", {{{"text", "Send deck"}, {"due", "2026-10-28"}, {"external_ref", "a"}}}}});
  ASSERT_TRUE(filed);
  const std::string id = filed->at("ids")[0];
  auto changed = run("update_follow_up", {{"follow_up_id", id}, {"due", ""}, {"external_ref", " "}, {"state", " done"}});
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_TRUE(changed->at("due").is_null());
  EXPECT_TRUE(changed->at("external_ref").is_null());
  EXPECT_EQ(changed->at("state"), "done");

  auto missing = run("update_follow_up", {{"follow_up_id", "nope"}, {"text", "x"}});
  EXPECT_EQ(missing.error(),
            ToolError(ToolError::Kind::NotFound, "No follow-up has the id nope. Use list_follow_ups to find it."));
  auto nobody = run("update_follow_up", {{"follow_up_id", id}, {"owner", "Grace"}});
  EXPECT_EQ(nobody.error().kind(), ToolError::Kind::Invalid);
}

// A follow-up an imported note gave to "Ada L.", which an agent gives to a
// person and then to nobody, through either tool that changes owners: the
// imported name never comes back, as the window's task editor drops it too.
TEST_F(FollowUpToolCalls, AnOwnerSetAndClearedByAnAgentNeverBringsBackTheImportedName) {
  auto grace = db_->with_tx([](qarn_core::Conn& conn) {
    return qarn_core::repo::PeopleRepo::create_in(conn, {.name = "Grace"}, 1);
  });
  ASSERT_TRUE(grace);
  const struct {
    const char* door;
    std::function<Result<>(const std::string& id, std::string_view owner)> set_owner;
  } doors[] = {
      {"update_follow_up",
       [&](const std::string& id, std::string_view owner) {
         return run("update_follow_up", {{"follow_up_id", id}, {"owner", owner}});
       }},
      {"add_follow_ups",
       [&](const std::string& id, std::string_view owner) {
         return run("add_follow_ups", {{"meeting_id", meeting_}, {"items", {{{"id", id}, {"owner", owner}}}}});
       }},
  };
  for (const auto& door : doors) {
    SCOPED_TRACE(door.door);
    const auto filed = run("add_follow_ups", {{"meeting_id", meeting_}, {"items", {{{"text", door.door}}}}});
    ASSERT_TRUE(filed) << filed.error().message();
    const std::string id = filed->at("ids")[0];
    ASSERT_TRUE(db_->with_conn([&](qarn_core::Conn& conn) {
      return conn.execute("INSERT INTO follow_up_owner_names (follow_up_id, name) VALUES (?1, 'Ada L.')", {id});
    }));
    const auto owner_now = [&] {
      const auto listed = run("list_follow_ups", {{"meeting_id", meeting_}});
      for (const auto& item : listed->at("follow_ups"))
        if (item.at("id") == id) return item.at("owner");
      return json("(not listed)");
    };
    const auto task_owner_now = [&] {
      const auto listed = run("list_tasks", {{"meeting_id", meeting_}});
      for (const auto& task : listed->at("tasks"))
        if (task.at("id") == id) return task.at("kind").get<std::string>() + " " + task.at("owner").dump();
      return std::string("(not listed)");
    };
    EXPECT_EQ(owner_now(), "Ada L.");
    EXPECT_EQ(task_owner_now(), "waiting \"Ada L.\"");

    ASSERT_TRUE(door.set_owner(id, "Grace"));
    EXPECT_EQ(owner_now(), "Grace");
    ASSERT_TRUE(door.set_owner(id, " "));
    EXPECT_EQ(owner_now(), nullptr);
    EXPECT_EQ(task_owner_now(), "mine null");
    EXPECT_EQ(qarn_core::repo::ImportRepo(*db_).owner_name(id).value(), std::nullopt);
  }

  // Clearing the imported name alone is a change of owner, and says so.
  const auto filed = run("add_follow_ups", {{"meeting_id", meeting_}, {"items", {{{"text", "Book room"}}}}});
  ASSERT_TRUE(filed);
  const std::string id = filed->at("ids")[0];
  ASSERT_TRUE(db_->with_conn([&](qarn_core::Conn& conn) {
    return conn.execute("INSERT INTO follow_up_owner_names (follow_up_id, name) VALUES (?1, 'Ada L.')", {id});
  }));
  auto cleared = run("update_follow_up", {{"follow_up_id", id}, {"owner", ""}});
  ASSERT_TRUE(cleared) << cleared.error().message();
  EXPECT_EQ(cleared->at("owner"), nullptr);
  auto receipt = db_->with_conn([&](qarn_core::Conn& conn) {
    return conn.query_opt_text("SELECT description FROM agent_actions WHERE ref = ?1", {"follow_up:" + id});
  });
  EXPECT_EQ(receipt.value(), "Changed a follow-up's owner");
}

}  // namespace
}  // namespace qarn_mcp::tools::followup_tools_test
