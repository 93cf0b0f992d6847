#include <gtest/gtest.h>

#include "qarn_core/repo/identity_changes.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

class IdentityChangeRepoTest : public ::testing::Test {
 protected:
  void SetUp() override { db_.emplace(testing::open_fresh(dir_)); }

  void insert(const std::string& id, std::optional<std::string> meeting_ids, std::optional<std::int64_t> created_at) {
    db_->with_conn([&](Conn& conn) {
      ASSERT_TRUE(conn.execute("INSERT INTO identity_changes (id, identity_or_person, from_label, to_person_id, "
                               "meeting_ids, created_at) VALUES (?1, 'ident', 'Unknown-0001', 'person', ?2, ?3)",
                               {id, meeting_ids, created_at}));
    });
  }
  static std::vector<std::string> ids(const Result<std::vector<IdentityChange>>& changes) {
    std::vector<std::string> out;
    for (const auto& c : changes.value()) out.push_back(c.id);
    return out;
  }
  IdentityChangeRepo repo() const { return IdentityChangeRepo(*db_); }

  TempDir dir_;
  std::optional<Db> db_;
};

TEST_F(IdentityChangeRepoTest, ForMeetingMatchesMeetingIdsExactly) {
  insert("c1", R"(["01AAA","01BBB"])", 10);
  insert("c0", R"(["01BBB"])", 5);
  EXPECT_EQ(ids(repo().for_meeting("01AAA")), std::vector<std::string>{"c1"});
  EXPECT_EQ(ids(repo().for_meeting("01BBB")), (std::vector<std::string>{"c0", "c1"}));
  EXPECT_TRUE(ids(repo().for_meeting("01aaa")).empty());
  EXPECT_TRUE(ids(repo().for_meeting("01CCC")).empty());

  auto change = repo().get("c1").value();
  ASSERT_TRUE(change);
  EXPECT_EQ(*change, (IdentityChange{"c1", "ident", "Unknown-0001", "person", {"01AAA", "01BBB"}, 10}));
  EXPECT_EQ(repo().get("missing").value(), std::nullopt);
}

TEST_F(IdentityChangeRepoTest, AnUnreadableMeetingListReadsEmptyButTheChangeStaysVisible) {
  const std::optional<std::string> lists[] = {std::nullopt, "not json", R"({"a":1})", R"(["01AAA", 2])", "[]"};
  for (std::size_t i = 0; i < std::size(lists); ++i) insert("c" + std::to_string(i), lists[i], 1);
  for (std::size_t i = 0; i < std::size(lists); ++i) {
    auto change = repo().get("c" + std::to_string(i)).value();
    ASSERT_TRUE(change) << i;
    EXPECT_TRUE(change->meeting_ids.empty()) << i;
  }
  EXPECT_EQ(repo().unnotified().value().size(), std::size(lists));
  EXPECT_TRUE(ids(repo().for_meeting("01AAA")).empty());
}

TEST_F(IdentityChangeRepoTest, UnnotifiedIsOldestFirstAndAStampHappensOnce) {
  insert("b", "[]", 20);
  insert("a", "[]", 20);
  insert("z", "[]", std::nullopt);
  insert("c", "[]", 10);
  EXPECT_EQ(ids(repo().unnotified()), (std::vector<std::string>{"z", "c", "a", "b"}));

  EXPECT_TRUE(repo().mark_notified("c", 100).value());
  EXPECT_FALSE(repo().mark_notified("c", 200).value());
  EXPECT_FALSE(repo().mark_notified("missing", 200).value());
  EXPECT_EQ(ids(repo().unnotified()), (std::vector<std::string>{"z", "a", "b"}));
  auto stamp = db_->with_conn(
      [](Conn& conn) { return conn.query_int64("SELECT notified_at FROM identity_changes WHERE id = 'c'"); });
  EXPECT_EQ(stamp.value(), 100);
  EXPECT_TRUE(repo().get("c").value().has_value()) << "a stamped change stays readable";
}

}  // namespace
}  // namespace qarn_core::repo
