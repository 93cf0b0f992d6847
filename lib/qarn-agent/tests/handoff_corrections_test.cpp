#include <gtest/gtest.h>

#include "handoff_library.hpp"
#include "qarn_agent/handoff/corrections.hpp"

namespace qarn_agent::handoff::corrections_test {

using qarn_core::repo::HandoffKind;
using qarn_core::repo::HandoffState;

class HandoffCorrections : public testing::HandoffLibrary {
 protected:
  void change(const std::string& id, const std::vector<std::string>& meetings, const char* to_person = "p1") {
    std::string list = "[";
    for (const auto& m : meetings) list += (list.size() > 1 ? ",\"" : "\"") + m + "\"";
    list += "]";
    run("INSERT INTO identity_changes (id, from_label, to_person_id, meeting_ids, created_at) "
        "VALUES (?1, 'Speaker 2', ?2, ?3, 10)",
        {id, to_person == nullptr ? std::optional<std::string>() : std::optional<std::string>(to_person), list});
  }

  std::vector<qarn_core::repo::HandoffJob> handle(std::int64_t now) {
    auto made = on_new_identity_changes(db_, now);
    EXPECT_TRUE(made) << made.error().debug();
    return made.value_or(std::vector<qarn_core::repo::HandoffJob>{});
  }
};

TEST_F(HandoffCorrections, OnlyAMeetingAnAgentFinishedHereGetsOneReadyCorrectionOnce) {
  sql("INSERT INTO people (id, name, color_idx) VALUES ('p1', 'Ann Lee', 2)");
  const auto not_run = meeting();
  job(not_run, HandoffKind::handoff, "waiting");
  const auto imported = meeting();
  job(imported, HandoffKind::handoff, "done", "import");
  const auto handled = meeting();
  job(handled, HandoffKind::handoff, "done", "Claude Code", "Writer");
  change("ic1", {not_run, imported, handled});

  const auto made = handle(777);
  ASSERT_EQ(made.size(), 1u);
  const auto& correction = made[0];
  EXPECT_EQ(correction.meeting_id, handled);
  EXPECT_EQ(correction.kind, HandoffKind::correction);
  EXPECT_EQ(correction.agent_name, "Writer");
  EXPECT_EQ(correction.state, HandoffState::ready);
  EXPECT_EQ(correction.ready_at, 777);
  EXPECT_EQ(correction.payload, R"({"from_label":"Speaker 2","identity_change_id":"ic1","to_name":"Ann Lee"})");
  EXPECT_EQ(count("SELECT count(*) FROM identity_changes WHERE notified_at = 777"), 1);

  // The same change handled again files nothing more, even once its
  // correction was cancelled and gave its key up.
  auto again = qarn_core::repo::IdentityChangeRepo(db_).get("ic1");
  ASSERT_TRUE(again && *again);
  run("UPDATE handoff_jobs SET state = 'cancelled', dedup_key = NULL WHERE id = ?1", {correction.id});
  auto repeated = on_identity_changed(db_, **again, 888);
  ASSERT_TRUE(repeated) << repeated.error().debug();
  EXPECT_TRUE(repeated->empty());
  EXPECT_TRUE(handle(999).empty());
}

TEST_F(HandoffCorrections, APersonGoneOrNotNamedGivesANullName) {
  const auto handled = meeting();
  job(handled, HandoffKind::handoff, "done", "Claude Code");
  change("ic1", {handled}, "gone-person");
  change("ic2", {handled}, nullptr);
  const auto made = handle(5);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].payload, R"({"from_label":"Speaker 2","identity_change_id":"ic1","to_name":null})");
  EXPECT_EQ(made[1].payload, R"({"from_label":"Speaker 2","identity_change_id":"ic2","to_name":null})");
}

}  // namespace qarn_agent::handoff::corrections_test
