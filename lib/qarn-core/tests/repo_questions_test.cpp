#include <fmt/core.h>
#include <gtest/gtest.h>

#include "qarn_core/repo/questions.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

class QuestionRepoTest : public ::testing::Test {
 protected:
  void SetUp() override { start_empty_library(); }
  void start_empty_library() {
    db_.reset();
    dir_.emplace();
    db_.emplace(testing::open_fresh(*dir_));
    db_->with_conn([&](Conn& conn) { meeting_ = testing::insert_meeting(conn); });
  }
  Question create(const std::string& key, double rank, std::optional<std::string> guess = std::nullopt) {
    return db_
        ->with_conn([&](Conn& conn) {
          return QuestionRepo::create_in(
              conn, {.meeting_id = meeting_, .speaker_key = key, .guess_person_id = guess, .rank = rank,
                     .created_at = 7});
        })
        .value();
  }
  void run(const std::string& sql, Params params = {}) {
    db_->with_conn([&](Conn& conn) { ASSERT_TRUE(conn.execute(sql, params)) << sql; });
  }
  std::string add_person(const std::string& name) {
    auto id = new_id();
    run("INSERT INTO people (id, name, color_idx) VALUES (?1, ?2, 1)", {id, name});
    return id;
  }
  std::optional<Question> get(const std::string& id) {
    return db_->with_conn([&](Conn& conn) { return QuestionRepo::get_in(conn, id); }).value();
  }
  std::vector<std::string> ids(const std::vector<Question>& questions) {
    std::vector<std::string> out;
    for (const auto& q : questions) out.push_back(q.id);
    return out;
  }
  QuestionRepo repo() const { return QuestionRepo(*db_); }

  std::optional<TempDir> dir_;
  std::optional<Db> db_;
  std::string meeting_;
};

TEST(QuestionState, TextFormsRoundTripAndUnknownTextsAreRefused) {
  for (auto state : {QuestionState::Open, QuestionState::Answered, QuestionState::Skipped})
    EXPECT_EQ(question_state_from_text(to_text(state)).value(), state);
  for (std::string_view bad : {"Open", "closed", ""})
    EXPECT_EQ(question_state_from_text(bad).error(),
              Error::invalid(fmt::format("unknown QuestionState `{}`", bad)));
}

TEST_F(QuestionRepoTest, CreateMakesAnOpenQuestionThatReadsBack) {
  auto q = create("mic:0", 1.5, std::string("p1"));
  EXPECT_EQ(q.id.size(), 26u);
  EXPECT_EQ(q.state, QuestionState::Open);
  EXPECT_EQ(q.rank, 1.5);
  EXPECT_EQ(q.created_at, 7);
  EXPECT_EQ(get(q.id), q);
  EXPECT_EQ(get(new_id()), std::nullopt);
}

TEST_F(QuestionRepoTest, ForMeetingOrdersByRankThenIdWithNullRanksLast) {
  auto low = create("mic:0", 0.5);
  auto negative = create("mic:1", -1.0);
  auto high_a = create("mic:2", 2.0);
  auto high_b = create("mic:3", 2.0);
  auto unranked = create("sys:0", 9.0);
  run("UPDATE questions SET rank = NULL WHERE id = ?1", {unranked.id});
  auto [first, second] = std::minmax(high_a.id, high_b.id);

  auto listed = repo().for_meeting(meeting_).value();
  EXPECT_EQ(ids(listed), (std::vector<std::string>{first, second, low.id, negative.id, unranked.id}));
  EXPECT_EQ(listed.back().rank, 0.0);
}

TEST_F(QuestionRepoTest, ListOpenSpokenNeedsWordsOfThatSpeakerInThatMeeting) {
  auto spoke = create("mic:0", 1.0);
  create("mic:1", 3.0);  // has words only in another meeting
  auto answered = create("sys:0", 2.0);
  auto skipped = create("sys:1", 2.0);
  std::string other;
  db_->with_conn([&](Conn& conn) { other = testing::insert_meeting(conn); });
  run("INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, speaker_key) VALUES "
      "(?1, 'mic', 0, 0, 1, 'hi', 'mic:0'), (?1, 'system', 0, 0, 1, 'yo', 'sys:0'), "
      "(?1, 'system', 1, 0, 1, 'ok', 'sys:1'), (?2, 'mic', 0, 0, 1, 'elsewhere', 'mic:1')",
      {meeting_, other});
  db_->with_conn([&](Conn& conn) {
    EXPECT_TRUE(QuestionRepo::set_state_in(conn, answered.id, QuestionState::Answered).value());
    EXPECT_TRUE(QuestionRepo::set_state_in(conn, skipped.id, QuestionState::Skipped).value());
  });
  EXPECT_EQ(ids(repo().list_open_spoken().value()), std::vector<std::string>{spoke.id});
}

TEST_F(QuestionRepoTest, StateAndGuessUpdatesReportWhetherARowChanged) {
  auto guessed = create("mic:0", 1.0, std::string("old"));
  auto open = create("mic:1", 1.0);
  db_->with_conn([&](Conn& conn) {
    EXPECT_FALSE(QuestionRepo::set_guess_if_empty_in(conn, guessed.id, "new").value());
    EXPECT_TRUE(QuestionRepo::set_state_in(conn, open.id, QuestionState::Skipped).value());
    EXPECT_FALSE(QuestionRepo::set_guess_if_empty_in(conn, open.id, "new").value()) << "no longer open";
    EXPECT_TRUE(QuestionRepo::set_state_in(conn, open.id, QuestionState::Open).value()) << "any state may follow";
    EXPECT_TRUE(QuestionRepo::set_guess_if_empty_in(conn, open.id, "new").value());
    EXPECT_FALSE(QuestionRepo::set_state_in(conn, new_id(), QuestionState::Answered).value());
    EXPECT_FALSE(QuestionRepo::set_guess_if_empty_in(conn, new_id(), "new").value());
  });
  EXPECT_EQ(get(guessed.id)->guess_person_id, "old");
  EXPECT_EQ(get(open.id)->guess_person_id, "new");
}

TEST_F(QuestionRepoTest, EvidenceGuessesOnlyAnUnambiguousNameIgnoringAsciiCase) {
  struct Case {
    const char* name;
    std::vector<std::string> people;
    std::string stated;
    bool guesses;  // the first person is guessed
  };
  const Case cases[] = {
      {"exact", {"Sam"}, "Sam", true},
      {"ASCII case and padding ignored", {" Sam Lee "}, "  sAM lee\t", true},
      {"two people differing only in case", {"Sam", "sam"}, "SAM", false},
      {"a namesake with padding", {"Sam", " Sam"}, "Sam", false},
      {"accented letter in other case", {"Émile"}, "émile", false},
      {"accented letter, same case", {"Émile"}, "ÉMILE", true},
      {"no such person", {"Sam"}, "Samuel", false},
      {"blank stated name", {"Sam"}, "   ", false},
  };
  for (const auto& c : cases) {
    start_empty_library();
    std::vector<std::string> people;
    for (const auto& name : c.people) people.push_back(add_person(name));
    auto q = create("mic:0", 1.0);
    auto got = repo().suggest_from_evidence(meeting_, "mic:0", c.stated);
    ASSERT_TRUE(got) << c.name << ": " << got.error().debug();
    if (c.guesses) {
      EXPECT_EQ(*got, (EvidenceGuess{q.id, people[0]})) << c.name;
      EXPECT_EQ(get(q.id)->guess_person_id, people[0]) << c.name;
    } else {
      EXPECT_EQ(*got, std::nullopt) << c.name;
      EXPECT_EQ(get(q.id)->guess_person_id, std::nullopt) << c.name;
    }
  }
}

TEST_F(QuestionRepoTest, EvidenceGoesToTheSpeakersBestRankedOpenQuestionWithoutAGuess) {
  auto sam = add_person("Sam");
  create("mic:1", 9.0);                                  // another speaker
  auto guessed = create("mic:0", 8.0, std::string("x"));  // already guessed
  auto closed = create("mic:0", 7.0);
  db_->with_conn([&](Conn& conn) { (void)QuestionRepo::set_state_in(conn, closed.id, QuestionState::Answered); });
  auto tie_a = create("mic:0", 5.0);
  auto tie_b = create("mic:0", 5.0);
  auto lower = create("mic:0", 1.0);
  auto first = std::min(tie_a.id, tie_b.id);

  EXPECT_EQ(repo().suggest_from_evidence(meeting_, "mic:0", "sam").value(), (EvidenceGuess{first, sam}));
  auto second = std::max(tie_a.id, tie_b.id);
  EXPECT_EQ(repo().suggest_from_evidence(meeting_, "mic:0", "sam").value(), (EvidenceGuess{second, sam}));
  EXPECT_EQ(repo().suggest_from_evidence(meeting_, "mic:0", "sam").value(), (EvidenceGuess{lower.id, sam}));
  EXPECT_EQ(repo().suggest_from_evidence(meeting_, "mic:0", "sam").value(), std::nullopt);
  EXPECT_EQ(get(guessed.id)->guess_person_id, "x");
  EXPECT_EQ(get(closed.id)->guess_person_id, std::nullopt);
}

TEST_F(QuestionRepoTest, ARowWithAStateThisBuildDoesNotKnowFailsTheRead) {
  add_person("Sam");
  auto good = create("mic:0", 1.0);
  auto bad = create("mic:1", 1.0);
  run("UPDATE questions SET state = NULL WHERE id = ?1", {bad.id});
  auto listed = repo().for_meeting(meeting_);
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().is(Error::Kind::Sqlite)) << listed.error().debug();
  auto guess = repo().suggest_from_evidence(meeting_, "mic:0", "Sam");
  ASSERT_FALSE(guess);
  EXPECT_TRUE(guess.error().is(Error::Kind::Sqlite));

  run("PRAGMA ignore_check_constraints = ON");
  run("UPDATE questions SET state = 'deferred' WHERE id = ?1", {bad.id});
  auto one = db_->with_conn([&](Conn& conn) { return QuestionRepo::get_in(conn, bad.id); });
  ASSERT_FALSE(one);
  EXPECT_TRUE(one.error().is(Error::Kind::Sqlite));

  run("UPDATE questions SET state = 'open', speaker_key = NULL WHERE id = ?1", {bad.id});
  one = db_->with_conn([&](Conn& conn) { return QuestionRepo::get_in(conn, bad.id); });
  ASSERT_FALSE(one) << "a question without a speaker key";
  EXPECT_TRUE(get(good.id).has_value());
}

}  // namespace
}  // namespace qarn_core::repo
