#include <gtest/gtest.h>

#include "qarn_core/repo/facts.hpp"
#include "qarn_core/time/clock.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

class FactsTest : public ::testing::Test {
 protected:
  void SetUp() override { db_.emplace(testing::open_fresh(dir_)); }

  void run(const std::string& sql, Params params = {}) {
    db_->with_conn([&](Conn& conn) { ASSERT_TRUE(conn.execute(sql, params)) << sql; });
  }
  // A fact row as another device may have left it.
  void insert(const std::string& id, const std::string& state, std::optional<std::int64_t> created_at,
              const std::string& person = "p") {
    run("INSERT INTO person_facts (id, person_id, text, state, created_at) VALUES (?1, ?2, 'x', ?3, ?4)",
        {id, person, state, created_at});
  }
  std::vector<std::string> ids_for(const std::string& person, bool include_retracted) {
    auto facts = facts_repo().for_person(person, include_retracted);
    EXPECT_TRUE(facts) << facts.error().debug();
    std::vector<std::string> out;
    for (const auto& f : facts.value_or(std::vector<PersonFact>{})) out.push_back(f.id);
    return out;
  }
  FactRepo facts_repo() const { return FactRepo(*db_); }

  TempDir dir_;
  std::optional<Db> db_;
};

TEST(FactStateText, KnownTextsAreExactAndOthersAreCarriedUnchanged) {
  EXPECT_EQ(FactState::from_text("high").kind(), FactState::High);
  EXPECT_EQ(FactState::from_text("confirmed").kind(), FactState::Confirmed);
  EXPECT_EQ(FactState::from_text("retracted").kind(), FactState::Retracted);
  for (std::string_view other : {"Confirmed", "maybe", ""}) {
    auto state = FactState::from_text(other);
    EXPECT_EQ(state.kind(), FactState::Other) << other;
    EXPECT_EQ(state.text(), other);
  }
  EXPECT_EQ(FactState(FactState::Retracted).text(), "retracted");
}

TEST_F(FactsTest, CreateStoresTheTextUnchangedAndReadsBack) {
  auto before = now_ms();
  auto fact = facts_repo().create({.person_id = "p",
                                   .text = "  likes tea ",
                                   .meeting_id = std::string("m"),
                                   .source_ms = 4200,
                                   .state = FactState::Confirmed,
                                   .created_by = std::string("Pellam")});
  ASSERT_TRUE(fact) << fact.error().debug();
  EXPECT_EQ(fact->id.size(), 26u);
  EXPECT_EQ(fact->text, "  likes tea ");
  EXPECT_GE(fact->created_at.value_or(0), before);
  EXPECT_EQ(fact->retracted_by, std::nullopt);
  EXPECT_EQ(facts_repo().get(fact->id).value(), *fact);
  EXPECT_EQ(facts_repo().get(new_id()).value(), std::nullopt);
}

TEST_F(FactsTest, CreateRefusesBlankTextFirstThenAnUnknownState) {
  struct Case {
    std::string text;
    FactState state;
    Error error;
  };
  const Case cases[] = {
      {" \t ", FactState::from_text("maybe"), Error::invalid("a fact needs text")},
      {"", FactState::High, Error::invalid("a fact needs text")},
      {"likes tea", FactState::from_text("maybe"), Error::invalid("unknown fact state")},
      {"likes tea", FactState::from_text("Confirmed"), Error::invalid("unknown fact state")},
  };
  for (const auto& c : cases) {
    auto fact = facts_repo().create({.person_id = "p", .text = c.text, .state = c.state});
    ASSERT_FALSE(fact) << c.text;
    EXPECT_EQ(fact.error(), c.error) << c.text;
  }
  EXPECT_TRUE(ids_for("p", true).empty());
}

TEST_F(FactsTest, ForPersonIsOldestFirstAndLeavesWithdrawnFactsOutUnlessAsked) {
  insert("b", "high", 20);
  insert("a", "confirmed", 20);
  insert("n", "high", std::nullopt);
  insert("c", "high", 10);
  insert("o", "high", 1, "someone else");
  auto withdrawn = facts_repo().create({.person_id = "p", .text = "old news", .state = FactState::Retracted});
  ASSERT_TRUE(withdrawn);
  EXPECT_EQ(ids_for("p", false), (std::vector<std::string>{"n", "c", "a", "b"}));
  EXPECT_EQ(ids_for("p", true), (std::vector<std::string>{"n", "c", "a", "b", withdrawn->id}));
}

TEST_F(FactsTest, AStateFromANewerBuildStillReads) {
  insert("a", "high", 1);
  run("PRAGMA ignore_check_constraints = ON");
  insert("b", "disputed", 2);
  auto fact = facts_repo().get("b").value();
  ASSERT_TRUE(fact);
  EXPECT_EQ(fact->state, FactState::from_text("disputed"));
  EXPECT_EQ(ids_for("p", false), (std::vector<std::string>{"a", "b"}));
}

TEST_F(FactsTest, RetractByWithdrawsAgainAndRefusesAMissingFact) {
  insert("a", "high", 1);
  ASSERT_TRUE(facts_repo().retract_by("a", std::string("Pellam")));
  auto fact = facts_repo().get("a").value();
  EXPECT_EQ(fact->state.kind(), FactState::Retracted);
  EXPECT_EQ(fact->retracted_by, "Pellam");
  ASSERT_TRUE(facts_repo().retract_by("a", std::nullopt));
  EXPECT_EQ(facts_repo().get("a").value()->retracted_by, std::nullopt);

  auto missing = facts_repo().retract_by("nope", std::string("x"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::not_found("fact nope"));
}

TEST_F(FactsTest, SpeakerEvidenceStoresWhatItIsGiven) {
  SpeakerEvidenceRepo repo(*db_);
  auto before = now_ms();
  auto bare = repo.create({.meeting_id = "m", .speaker_key = "mic:0"});
  ASSERT_TRUE(bare) << bare.error().debug();
  EXPECT_EQ(bare->id.size(), 26u);
  EXPECT_GE(bare->created_at.value_or(0), before);
  auto full = repo.create({.meeting_id = "m",
                           .speaker_key = "sys:1",
                           .person_name = std::string("Sam"),
                           .quote = std::string("Hi, Sam here"),
                           .source_ms = 1500,
                           .created_by = std::string("Pellam")});
  ASSERT_TRUE(full);
  EXPECT_NE(full->id, bare->id);

  auto stored = db_->with_conn([](Conn& conn) {
    return conn.query_all(
        "SELECT id, meeting_id, speaker_key, person_name, quote, source_ms, created_by, created_at "
        "FROM speaker_evidence ORDER BY speaker_key",
        {}, [](const Row& r) {
          return SpeakerEvidence{r.text(0),     r.text(1),      r.text(2),     r.opt_text(3),
                                 r.opt_text(4), r.opt_int64(5), r.opt_text(6), r.opt_int64(7)};
        });
  });
  EXPECT_EQ(stored.value(), (std::vector<SpeakerEvidence>{*bare, *full}));
}

}  // namespace
}  // namespace qarn_core::repo
