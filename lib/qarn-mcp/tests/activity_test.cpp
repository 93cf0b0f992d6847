#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_library.hpp"
#include "qarn_mcp/store/activity.hpp"
#include "qarn_mcp/time.hpp"
#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::store::testing {
namespace {

// Changes written as plain rows at chosen times; the store's clock stands at
// kNow.
class McpActivityFeed : public AgentLibrary {
 protected:
  static constexpr std::int64_t kSince = kNow - 100'000;

  void meeting_row(const std::string& id, std::int64_t created, std::optional<std::int64_t> updated = std::nullopt) {
    exec("INSERT INTO meetings (id, title, started_at, source, origin_device, status, created_at, updated_at) "
         "VALUES (?1, 'Planning', ?2, 'zoom', 'dev', 'ready', ?2, ?3)",
         {id, created, updated});
  }
  void fact_row(const std::string& id, std::int64_t created, const std::string& person_id) {
    exec("INSERT INTO person_facts (id, person_id, text, state, created_by, created_at) "
         "VALUES (?1, ?2, 'Runs the office', 'high', 'agent', ?3)",
         {id, person_id, created});
  }
  void follow_up_row(const std::string& id, std::int64_t created, std::optional<std::string> owner,
                     std::optional<std::string> meeting_id) {
    exec("INSERT INTO follow_ups (id, meeting_id, text, state, owner_person_id, created_at, updated_at, created_by) "
         "VALUES (?1, ?2, 'Send it', 'open', ?3, ?4, ?4, 'agent')",
         {id, meeting_id, owner, created});
  }

  Activity feed(std::uint32_t limit, std::vector<ActivityKind> kinds = {}) {
    auto activity = store().recent_activity({.kinds = std::move(kinds), .since = kSince, .limit = limit});
    EXPECT_TRUE(activity) << failure(activity);
    return activity ? *activity : Activity{};
  }

  static std::vector<std::string> ids(const Activity& activity) {
    std::vector<std::string> out;
    for (const auto& event : activity.events) out.push_back(event.id);
    return out;
  }
};

TEST_F(McpActivityFeed, APageEndsAtItsLastMomentAndThatMomentStartsTheNext) {
  EXPECT_EQ(feed(5).next_since, time::iso(kNow));
  EXPECT_TRUE(feed(5).events.empty());

  // Before since and never updated: not a change of this window.
  meeting_row("OLD", kSince - 1);
  for (int i = 0; i < 4; ++i) meeting_row("M" + std::to_string(i), kSince + i * 10);
  const Activity exact = feed(4);
  EXPECT_EQ(ids(exact), (std::vector<std::string>{"M0", "M1", "M2", "M3"}));
  EXPECT_FALSE(exact.truncated);
  EXPECT_EQ(exact.next_since, time::iso(kNow));

  const Activity cut = feed(3);
  EXPECT_EQ(ids(cut), (std::vector<std::string>{"M0", "M1", "M2"}));
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.next_since, time::iso(kSince + 20));
  EXPECT_EQ(nlohmann::json(serialize(cut.events[0])),
            nlohmann::json({{"at", time::iso(kSince)},
                            {"kind", "meeting"},
                            {"change", "created"},
                            {"id", "M0"},
                            {"meeting_id", "M0"},
                            {"meeting_title", "Planning"},
                            {"status", "ready"},
                            {"has_summary", false}}));

  // An older meeting changed in the window counts as updated then.
  exec("UPDATE meetings SET updated_at = ?1 WHERE id = 'OLD'", {kSince + 5});
  const Activity updated = feed(2);
  EXPECT_EQ(ids(updated), (std::vector<std::string>{"M0", "OLD"}));
  EXPECT_EQ(updated.events[1].change, "updated");
}

TEST_F(McpActivityFeed, OneMillisecondComesWholeAndMeetingsSortBeforeFacts) {
  const std::string kim = person("Kim");
  const std::int64_t t = kSince + 50;
  fact_row("F1", t, kim);
  meeting_row("M9", t);
  fact_row("F0", t, kim);

  const Activity whole = feed(2);
  EXPECT_EQ(ids(whole), (std::vector<std::string>{"M9", "F0", "F1"}));
  EXPECT_FALSE(whole.truncated);
  EXPECT_EQ(whole.next_since, time::iso(kNow));
  EXPECT_EQ(whole.events[1].person, "Kim");

  meeting_row("LATER", t + 30);
  const Activity more = feed(2);
  EXPECT_EQ(ids(more), (std::vector<std::string>{"M9", "F0", "F1"}));
  EXPECT_TRUE(more.truncated);
  EXPECT_EQ(more.next_since, time::iso(t + 1));

  // The kinds asked for, in any order and repeated, give the same answer.
  EXPECT_EQ(ids(feed(10, {ActivityKind::Fact, ActivityKind::Meeting})),
            ids(feed(10, {ActivityKind::Meeting, ActivityKind::Fact, ActivityKind::Fact})));
  EXPECT_EQ(ids(feed(10, {ActivityKind::Fact})), (std::vector<std::string>{"F0", "F1"}));
}

TEST_F(McpActivityFeed, FollowUpsNameTheirOwnerWhileThePersonAndMeetingExist) {
  const std::string kim = person("Kim");
  meeting_row("M1", kSince - 10);
  follow_up_row("U1", kSince + 1, kim, "M1");
  follow_up_row("U2", kSince + 2, "01JB0000000000000000000GONE", "M404");
  const Activity activity = feed(10, {ActivityKind::FollowUp});
  ASSERT_EQ(activity.events.size(), 2u);
  EXPECT_EQ(activity.events[0].owner, "Kim");
  EXPECT_EQ(activity.events[0].meeting_title, "Planning");
  EXPECT_EQ(activity.events[1].owner, std::nullopt);
  EXPECT_EQ(activity.events[1].meeting_id, "M404");
  EXPECT_EQ(activity.events[1].meeting_title, std::nullopt);
  EXPECT_EQ(activity.events[1].by, "agent");

  // Changed after since but filed before it: whoever filed it did not change it.
  exec("UPDATE follow_ups SET created_at = ?1, updated_at = ?2 WHERE id = 'U1'", {kSince - 5, kSince + 3});
  const Activity changed = feed(10, {ActivityKind::FollowUp});
  ASSERT_EQ(changed.events.size(), 2u);
  EXPECT_EQ(changed.events[1].change, "updated");
  EXPECT_EQ(changed.events[1].by, std::nullopt);
}

TEST_F(McpActivityFeed, TheToolChecksKindsThenSinceThenLimit) {
  const std::vector<std::pair<nlohmann::json, std::string>> refused = {
      {{{"limit", 5}}, "The arguments for recent_activity are not valid: missing field `since`."},
      {{{"since", "2026-10-27"}, {"after", "x"}}, "The arguments for recent_activity are not valid: unknown field "
                                                  "`after`, expected one of `since`, `limit`, `kinds`."},
      // Kinds come first, even when since and limit are wrong too.
      {{{"since", ""}, {"limit", 0}, {"kinds", nlohmann::json::array()}},
       "kinds needs at least one kind. Leave it out for every kind."},
      {{{"since", ""}, {"kinds", {"meeting", "Meeting", "chat"}}},
       "Meeting is not a kind of change. kinds can hold meeting, follow_up, action, fact and handoff."},
      {{{"since", "2026-10-27"}, {"kinds", {" fact", "Fact  "}}},
       "Fact   is not a kind of change. kinds can hold meeting, follow_up, action, fact and handoff."},
      {{{"since", "yesterday"}, {"limit", 0}, {"kinds", {"meeting"}}},
       "since must be an ISO 8601 date or time, such as 2026-10-27 or 2026-10-27T14:30:00Z."},
      {{{"since", "2026-10-27"}, {"limit", 201}}, "limit must be between 1 and 200."},
  };
  for (const auto& [arguments, message] : refused) {
    auto result = tools::call(store(), "agent", "recent_activity", arguments);
    ASSERT_FALSE(result) << arguments;
    EXPECT_EQ(result.error().message(), message) << arguments;
  }
  meeting_row("M1", kSince + 1);
  auto listed = tools::call(store(), "agent", "recent_activity",
                            {{"since", time::iso(kSince)}, {"kinds", {" meeting "}}});
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(listed->at("events").size(), 1u);
  EXPECT_EQ(listed->at("now"), time::iso(kNow));
  EXPECT_EQ(listed->at("truncated"), false);
}

}  // namespace
}  // namespace qarn_mcp::store::testing
