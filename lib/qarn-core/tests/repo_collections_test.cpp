#include <gtest/gtest.h>

#include "qarn_core/repo/collections.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

struct CollectionsTest : ::testing::Test {
  TempDir dir;
  Db db = testing::open_fresh(dir);
  CollectionRepo repo{db};

  // A chain of `depth` collections below "col_work", each the child of the
  // one before; gives the deepest.
  std::string chain_below_work(int depth) {
    std::string parent = "col_work";
    for (int i = 0; i < depth; ++i) parent = repo.create_child(parent, "level " + std::to_string(i)).value().id;
    return parent;
  }
};

TEST_F(CollectionsTest, FreshLibraryListsWorkThenPersonal) {
  auto all = repo.list().value();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], (Collection{"col_work", "Work", 0, std::nullopt, 0}));
  EXPECT_EQ(all[1], (Collection{"col_personal", "Personal", 1, std::nullopt, 0}));
  EXPECT_EQ(repo.by_name("Work").value(), all[0]);
  EXPECT_FALSE(repo.by_name("work").value());
  EXPECT_FALSE(repo.by_name(" Work").value());
  EXPECT_EQ(repo.get("col_personal").value(), all[1]);
  EXPECT_FALSE(repo.get("nope").value());
}

TEST_F(CollectionsTest, ChildTakesTrimmedNameParentAndParentsColour) {
  auto child = repo.create_child("col_personal", "  Family \t").value();
  EXPECT_TRUE(is_ulid(child.id));
  EXPECT_EQ(child.name, "Family");
  EXPECT_EQ(child.color_idx, 1);
  EXPECT_EQ(child.parent_id, "col_personal");
  EXPECT_GT(child.created_at, 0);
  EXPECT_EQ(repo.get(child.id).value(), child);
  EXPECT_EQ(repo.agent_name(child.id).value(), std::nullopt);

  auto grandchild = repo.create_child(child.id, "Kids").value();
  EXPECT_EQ(grandchild.color_idx, 1);
  EXPECT_EQ(grandchild.parent_id, child.id);
  // Newer collections list after the seeded ones.
  auto all = repo.list().value();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].id, "col_work");
  EXPECT_EQ(all[1].id, "col_personal");
}

TEST_F(CollectionsTest, CreateChildRefusals) {
  ASSERT_TRUE(repo.create_child("col_work", "Clients"));
  struct Case {
    std::string parent, name, message;
  };
  const Case cases[] = {
      {"col_work", "", "invalid: a collection needs a name"},
      {"col_work", " \u00a0\n", "invalid: a collection needs a name"},
      {"missing", "Anything", "not found: collection missing"},
      {"col_work", " Clients ", "invalid: a collection named Clients already exists"},
      // Names are unique across the library, not only among siblings.
      {"col_personal", "Work", "invalid: a collection named Work already exists"},
  };
  for (const auto& c : cases) {
    auto made = repo.create_child(c.parent, c.name);
    ASSERT_FALSE(made) << c.name;
    EXPECT_EQ(made.error().message(), c.message);
  }
  // The check is case-sensitive.
  EXPECT_TRUE(repo.create_child("col_work", "clients"));
  EXPECT_EQ(repo.list().value().size(), 4u);
}

TEST_F(CollectionsTest, TopLevelClimbsUpTo63StepsAndFailsOnTheNext) {
  EXPECT_EQ(repo.top_level("col_work").value().id, "col_work");
  auto at_limit = chain_below_work(63);
  EXPECT_EQ(repo.top_level(at_limit).value().id, "col_work");
  auto past_limit = repo.create_child(at_limit, "one too deep").value();
  auto top = repo.top_level(past_limit.id);
  ASSERT_FALSE(top);
  EXPECT_EQ(top.error().message(), "invalid: collection " + past_limit.id + " is nested too deeply");

  auto missing = repo.top_level("gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "not found: collection gone");
}

TEST_F(CollectionsTest, TopLevelEndsAtAMissingParentAndRefusesACycle) {
  auto a = repo.create_child("col_work", "A").value();
  auto b = repo.create_child(a.id, "B").value();
  // Rows from other devices arrive in any order and may name a parent this
  // library does not have, or point at each other.
  testing::RawDb raw(dir / "corvane.db");
  auto conn = raw.conn();
  ASSERT_TRUE(conn.execute("UPDATE collections SET parent_id = 'not-here' WHERE id = ?1", {a.id}));
  EXPECT_EQ(repo.top_level(b.id).value().id, a.id);

  ASSERT_TRUE(conn.execute("UPDATE collections SET parent_id = ?2 WHERE id = ?1", {a.id, b.id}));
  for (const auto& id : {a.id, b.id}) {
    auto top = repo.top_level(id);
    ASSERT_FALSE(top);
    EXPECT_EQ(top.error().message(), "invalid: collection " + id + " is nested too deeply");
  }
}

TEST_F(CollectionsTest, AgentNamesOfCollectionsAndMeetings) {
  ASSERT_TRUE(repo.set_agent_name("col_work", std::string("  Claude ")));
  EXPECT_EQ(repo.agent_name("col_work").value(), "  Claude ");  // stored as given
  EXPECT_EQ(repo.agent_name("nope").value(), std::nullopt);

  auto [in_work, unfiled, in_personal] = db.with_conn([&](Conn& conn) {
    auto a = testing::insert_meeting(conn);
    auto b = testing::insert_meeting(conn);
    auto c = testing::insert_meeting(conn);
    (void)conn.execute("UPDATE meetings SET collection_id = 'col_work' WHERE id = ?1", {a});
    (void)conn.execute("UPDATE meetings SET collection_id = 'col_personal' WHERE id = ?1", {c});
    return std::tuple(a, b, c);
  });
  EXPECT_EQ(repo.agent_name_for_meeting(in_work).value(), "  Claude ");
  EXPECT_EQ(repo.agent_name_for_meeting(unfiled).value(), std::nullopt);
  EXPECT_EQ(repo.agent_name_for_meeting(in_personal).value(), std::nullopt);
  EXPECT_EQ(repo.agent_name_for_meeting("no meeting").value(), std::nullopt);

  ASSERT_TRUE(repo.set_agent_name("col_work", std::nullopt));
  EXPECT_EQ(repo.agent_name("col_work").value(), std::nullopt);
  EXPECT_EQ(repo.agent_name_for_meeting(in_work).value(), std::nullopt);

  auto unknown = repo.set_agent_name("nope", std::string("x"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "not found: collection nope");
}

}  // namespace
}  // namespace qarn_core::repo
