#include <gtest/gtest.h>

#include "qarn_core/voiceprints/identities.hpp"
#include "voiceprints_support.hpp"

namespace qarn_core::voiceprints {
namespace {

using UnnamedIdentityTest = VoiceprintsFixture;

TEST_F(UnnamedIdentityTest, NextLabelContinuesAboveTheLargestNumberInUse) {
  struct Case {
    std::vector<std::string> labels;
    std::string next;
  };
  const std::vector<Case> cases = {
      {{}, "Unknown-0001"},
      {{"Unknown-0001", "Unknown-0007", "Unknown-x"}, "Unknown-0008"},
      {{"Unknown-9999"}, "Unknown-10000"},
      // A "+" sign counts; other signs, empty numbers, overflow, another case
      // and named labels do not.
      {{"Unknown-+0004", "Unknown-", "Unknown--9", "Unknown-4294967296", "unknown-0050", "Unknown-12a", "Ada"},
       "Unknown-0005"},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM identities");
    for (const auto& label : c.labels) identity(label);
    auto next = db_->with_conn([](Conn& conn) { return VoiceVault::next_free_unknown_label_in(conn); });
    ASSERT_TRUE(next) << next.error().debug();
    EXPECT_EQ(*next, c.next) << ::testing::PrintToString(c.labels);
  }
}

TEST_F(UnnamedIdentityTest, MintingGivesASpeakerItsOneUnlinkedIdentity) {
  auto first = tx([](Conn& conn) { return mint_identity(conn, "Unknown-0001", "m1", "mic:0", 5); });
  ASSERT_TRUE(first) << first.error().debug();
  EXPECT_EQ(first->label, "Unknown-0001");
  EXPECT_EQ(count("SELECT COUNT(*) FROM identities WHERE id = ?1 AND person_id IS NULL AND created_at = 5",
                  {first->id}),
            1);
  speaker("m1", "mic:0", std::nullopt, first->id);

  // Asked again under another label, the speaker keeps its identity.
  auto again = tx([](Conn& conn) { return mint_identity(conn, "Unknown-0002", "m1", "mic:0", 6); });
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(again->label, "Unknown-0001");
  EXPECT_EQ(count("SELECT COUNT(*) FROM identities"), 1);

  // Once that identity is named, the speaker gets a fresh unnamed one.
  exec("UPDATE identities SET person_id = ?1 WHERE id = ?2", {person(), first->id});
  auto fresh = tx([](Conn& conn) { return mint_identity(conn, "Unknown-0002", "m1", "mic:0", 7); });
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->id, first->id);
  EXPECT_EQ(fresh->label, "Unknown-0002");
}

TEST_F(UnnamedIdentityTest, MintingALabelInUseFailsAndWritesNothing) {
  identity("Unknown-0003");
  auto minted = tx([](Conn& conn) { return mint_identity(conn, "Unknown-0003", "m1", "sys:1", 5); });
  ASSERT_FALSE(minted);
  EXPECT_TRUE(minted.error().is(Error::Kind::Invalid));
  EXPECT_EQ(minted.error().text(), "identity label Unknown-0003 is already in use");
  EXPECT_EQ(count("SELECT COUNT(*) FROM identities"), 1);
}

}  // namespace
}  // namespace qarn_core::voiceprints
