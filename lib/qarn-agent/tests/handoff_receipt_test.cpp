#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "handoff_library.hpp"
#include "qarn_agent/handoff/receipt.hpp"

namespace qarn_agent::handoff::receipt_test {

using qarn_core::repo::HandoffKind;

class HandoffReceipt : public testing::HandoffLibrary {
 protected:
  void action(const std::string& id, const std::string& meeting_id, std::string_view kind,
              std::optional<std::string> ref) {
    run("INSERT INTO agent_actions (id, meeting_id, kind, description, ref, created_at, created_by) "
        "VALUES (?1, ?2, ?3, 'did it', ?4, ?5, 'Writer')",
        {id, meeting_id, std::string(kind), ref, static_cast<std::int64_t>(id.back())});
  }
};

TEST_F(HandoffReceipt, DescribesTheLastJobAndCountsEveryActionButTheCompletionNote) {
  const auto id = meeting();
  action("a1", id, "todo", std::nullopt);
  EXPECT_EQ(receipt(db_, id).value(), std::nullopt);

  job(id, HandoffKind::handoff, "done", "Writer");
  const auto correction = job(id, HandoffKind::correction, "ready");
  action("a2", id, "message", std::nullopt);
  action("a3", id, "other", "job:" + correction.id);
  action("a4", id, "other", "job");
  action("a5", id, "calendar_hold", "cal-1");

  auto got = receipt(db_, id);
  ASSERT_TRUE(got && *got) << (got ? "none" : got.error().debug());
  const auto json = nlohmann::ordered_json::parse(to_json(**got));
  EXPECT_EQ(json["jobId"], correction.id);
  EXPECT_EQ(json["kind"], "correction");
  EXPECT_EQ(json["state"], "ready");
  EXPECT_EQ(json["agentName"], "Claude Code");
  EXPECT_EQ(json["counts"].dump(), R"({"todo":1,"calendar_hold":1,"link":0,"brain_note":0,"other":2})");
  ASSERT_EQ(json["actions"].size(), 5u);
  EXPECT_EQ(json["actions"][2]["reference"], "job:" + correction.id);
  EXPECT_EQ(json["actions"][0].dump(),
            R"({"id":"a1","kind":"todo","description":"did it","reference":null,"createdAt":49,"createdBy":"Writer"})");
}

// The row an import writes finished is told from a hand-off an agent
// finished, by its completer and its payload together.
TEST_F(HandoffReceipt, SaysWhenTheJobIsTheRowAnImportWrote) {
  struct Case {
    std::optional<std::string> completed_by;
    std::string payload;
    HandoffKind kind;
    bool imported;
  };
  for (const auto& [completed_by, payload, kind, imported] : {
           Case{"import", R"({"imported":true})", HandoffKind::handoff, true},
           Case{"Writer", R"({"imported":true})", HandoffKind::handoff, false},
           Case{"import", "{}", HandoffKind::handoff, false},
           Case{"import", R"({"imported":true})", HandoffKind::correction, false},
       }) {
    const auto id = meeting();
    const auto made = job(id, kind, "done", completed_by);
    run("UPDATE handoff_jobs SET payload = ?2 WHERE id = ?1", {made.id, payload});
    auto got = receipt(db_, id);
    ASSERT_TRUE(got && *got) << (got ? "none" : got.error().debug());
    EXPECT_EQ((*got)->imported, imported) << completed_by.value_or("") << " " << payload;
    EXPECT_EQ(nlohmann::ordered_json::parse(to_json(**got))["imported"], imported);
  }
}

TEST_F(HandoffReceipt, RunsComeInStartOrderWithUnstartedOnesFirstAndTiesInJobOrder) {
  const auto id = meeting();
  const auto first = job(id, HandoffKind::handoff, "done");
  const auto second = job(id, HandoffKind::correction, "done");
  EXPECT_TRUE(runs_for_meeting(db_, id).value().empty());
  const auto add = [&](const std::string& run_id, const std::string& job_id, std::optional<std::int64_t> at) {
    run("INSERT INTO agent_runs (id, job_id, started_at, status) VALUES (?1, ?2, ?3, 'ok')", {run_id, job_id, at});
  };
  add("r1", first.id, 300);
  add("r2", second.id, 100);
  add("r3", second.id, std::nullopt);
  add("r4", first.id, 100);
  auto runs = runs_for_meeting(db_, id);
  ASSERT_TRUE(runs) << runs.error().debug();
  std::vector<std::string> order;
  for (const auto& r : *runs) order.push_back(r.id);
  EXPECT_EQ(order, (std::vector<std::string>{"r3", "r4", "r2", "r1"}));
}

}  // namespace qarn_agent::handoff::receipt_test
