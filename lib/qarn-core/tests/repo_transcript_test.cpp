#include "qarn_core/repo/transcript.hpp"

#include <gtest/gtest.h>

#include "qarn_core/text/text.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

Turn turn(std::string id, std::int64_t start, std::string text, TrackKind kind = TrackKind::Mic) {
  return Turn{.id = std::move(id), .track_kind = kind, .start_ms = start, .end_ms = start + 100,
              .text = std::move(text)};
}

class TranscriptRepoTest : public ::testing::Test {
 protected:
  TranscriptRepo repo() const { return TranscriptRepo(db_); }
  std::string meeting() {
    return db_.with_conn([](Conn& conn) { return testing::insert_meeting(conn); });
  }
  std::int64_t count(const std::string& sql) const {
    return db_.with_conn([&](Conn& conn) { return conn.query_int64(sql); }).value();
  }
  std::vector<std::string> hit_turns(std::string_view query, std::uint32_t limit = 50) const {
    std::vector<std::string> ids;
    auto hits = repo().search(query, limit).value();
    for (const auto& hit : hits) ids.push_back(hit.turn_id);
    return ids;
  }

  TempDir dir_;
  Db db_ = testing::open_fresh(dir_);
};

TEST(FtsQuery, QuotesEveryPieceSoUserSyntaxIsPlainText) {
  struct Case {
    std::string_view query;
    std::string_view expr;
  };
  const Case cases[] = {
      {"budget review", R"x("budget" "review")x"},
      {"  say \"hi\t", R"x("say" """hi")x"},
      {"NEAR(a b)", R"x("NEAR(a" "b)")x"},
      {"text:* -draft", R"x("text:*" "-draft")x"},
      {" \u3000 ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fts_query(c.query), c.expr) << c.query;
}

TEST_F(TranscriptRepoTest, SearchMatchesTurnsHoldingEveryWordBestFirst) {
  auto m = meeting();
  ASSERT_TRUE(repo().replace(m, {},
                             {turn("T1", 0, "the budget needs a review before friday"),
                              turn("T2", 100, "budget budget budget review"),
                              turn("T3", 200, "only the budget is here"),
                              turn("T4", 300, "a review without money")}));
  EXPECT_EQ(hit_turns("budget review"), (std::vector<std::string>{"T2", "T1"}));
  EXPECT_EQ(hit_turns("Budget  REVIEW", 1), std::vector<std::string>{"T2"});
  EXPECT_TRUE(hit_turns("budget review", 0).empty());
  EXPECT_TRUE(hit_turns("").empty());
  EXPECT_TRUE(hit_turns(" \t\n").empty());
  auto hit = repo().search("friday", 5).value().at(0);
  EXPECT_EQ(hit, (SearchHit{m, "T1", "the budget needs a review before \x02" "friday\x03"}));
}

TEST_F(TranscriptRepoTest, SearchNeverFailsOnQuerySyntax) {
  auto m = meeting();
  ASSERT_TRUE(repo().replace(m, {},
                             {turn("T1", 0, "we said NEAR(a b) and text:* in the notes"),
                              turn("T2", 100, "quote \"unbalanced here"), turn("T3", 200, "plain words")}));
  struct Case {
    std::string_view query;
    std::vector<std::string> hits;
  };
  const std::vector<Case> cases = {
      {"NEAR(a b)", {"T1"}},       {"text:*", {"T1"}},   {"text:", {"T1"}},   {"-draft", {}},
      {"\"unbalanced", {"T2"}},    {"words*", {"T3"}},      {"plain AND", {}},   {"OR", {}},
      {"(", {}},                   {"\"\"", {}},         {"^plain", {"T3"}},  {"*", {}},
      // A NUL parts words, as in the text indexed.
      {std::string_view("plain\0", 6), {"T3"}}, {std::string_view("\0plain\0words", 13), {"T3"}},
      {std::string_view("\0", 1), {}},
  };
  for (const auto& c : cases) {
    auto hits = repo().search(c.query, 10);
    ASSERT_TRUE(hits) << c.query << ": " << hits.error().debug();
    std::vector<std::string> ids;
    for (const auto& h : *hits) ids.push_back(h.turn_id);
    EXPECT_EQ(ids, c.hits) << c.query;
  }
}

TEST_F(TranscriptRepoTest, SnippetMarksMatchesAndShowsTheCut) {
  auto m = meeting();
  std::string long_text =
      "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen "
      "seventeen eighteen nineteen twenty alpha twentyone twentytwo twentythree twentyfour twentyfive "
      "and then many more words follow here so that the excerpt must end before the turn does";
  ASSERT_TRUE(repo().replace(m, {}, {turn("T1", 0, long_text)}));
  auto snippet = repo().search("alpha", 5).value().at(0).snippet;
  EXPECT_NE(snippet.find("\x02" "alpha\x03"), std::string::npos) << snippet;
  EXPECT_TRUE(snippet.starts_with("...")) << snippet;
  EXPECT_TRUE(snippet.ends_with("...")) << snippet;
  std::string plain;
  for (char c : snippet)
    if (c != kMatchStart && c != kMatchEnd && c != '.') plain += c;
  EXPECT_LE(split_space(plain).size(), 12u) << snippet;
}

TEST_F(TranscriptRepoTest, MarkersInSpokenTextAreKeptInTurnsButNotIndexed) {
  auto m = meeting();
  ASSERT_TRUE(repo().replace(m, {}, {turn("T1", 0, "odd\x02 marker\x03 text")}));
  EXPECT_EQ(repo().turns(m).value().at(0).text, "odd\x02 marker\x03 text");
  auto hit = repo().search("marker", 5).value().at(0);
  EXPECT_EQ(hit.snippet, "odd \x02marker\x03 text");
}

// Wherever the markers stand in the row: before the hit, inside a phrase's
// hit, or after the last hit.
TEST_F(TranscriptRepoTest, MarkersWrittenIntoTheIndexByAnotherProgramForgeNoHit) {
  struct Case {
    std::string text;
    std::string_view query;
    std::string snippet;
  };
  const Case cases[] = {
      {"we \x02" "agreed\x03 on\x01 the\u009b budget\x7f", "budget", "we agreed on the \x02" "budget\x03"},
      {"the budget \x02" "forged\x03 today", "budget", "the \x02" "budget\x03 forged today"},
      {"send the follow\x03\x02up today", "follow-up", "send the \x02" "followup\x03 today"},
  };
  for (const auto& c : cases) {
    auto m = meeting();
    ASSERT_TRUE(db_.with_conn([&](Conn& conn) {
      return conn.execute("INSERT INTO transcript_fts (meeting_id, turn_id, text) VALUES (?1, 'T1', ?2)",
                          {m, c.text});
    }));
    const auto hits = repo().search(c.query, 50).value();
    ASSERT_EQ(hits.size(), 1u) << c.query;
    EXPECT_EQ(hits.at(0).snippet, c.snippet) << c.query;
    ASSERT_TRUE(db_.with_conn([&](Conn& conn) { return conn.execute("DELETE FROM transcript_fts", {}); }));
  }
}

TEST_F(TranscriptRepoTest, TheExcerptIsAWindowAroundTheBestHit) {
  std::string filler;
  for (int i = 0; i < 40; ++i) filler += "w" + std::to_string(i) + " ";
  struct Case {
    std::string text;
    std::string_view query;
    std::string snippet;
  };
  const Case cases[] = {
      // Both words in one window win over the first lone hit.
      {"plan " + filler + "the plan and the budget, agreed " + filler, "plan budget",
       "...w37 w38 w39 the \x02plan\x03 and the \x02" "budget\x03, agreed w0 w1 w2..."},
      // Near the end, the window reaches back instead of running short.
      {filler + "budget.", "budget", "...w29 w30 w31 w32 w33 w34 w35 w36 w37 w38 w39 \x02" "budget\x03."},
      // The words of one token of the query are marked as one.
      {"send the follow-up today", "follow-up", "send the \x02" "follow-up\x03 today"},
  };
  for (const auto& c : cases) {
    auto m = meeting();
    ASSERT_TRUE(repo().replace(m, {}, {turn("T" + m, 0, c.text)}));
    const auto hits = repo().search(c.query, 50).value();
    ASSERT_FALSE(hits.empty()) << c.query;
    EXPECT_EQ(hits.back().snippet, c.snippet) << c.query;
    ASSERT_TRUE(repo().replace(m, {}, {}));
  }
}

TEST_F(TranscriptRepoTest, TurnsRankAsFts5sBm25RanksThemUpToTheCountThatIsRead) {
  auto m = meeting();
  std::string long_turn;
  for (int i = 0; i < 300; ++i) long_turn += "budget review ";
  ASSERT_TRUE(repo().replace(m, {},
                             {turn("T1", 0, "the budget needs a review"), turn("T2", 100, "budget budget review"),
                              turn("T3", 200, "a review of the budget and the plan for the budget"),
                              turn("T4", 300, long_turn)}));
  const auto scores = db_.with_conn([](Conn& conn) {
    return conn.query_all(
        "SELECT turn_id, bm25(transcript_fts), hit_rank(transcript_fts) FROM transcript_fts "
        "WHERE transcript_fts MATCH '\"budget\" \"review\"' ORDER BY turn_id",
        {}, [](const Row& row) { return std::tuple(row.text(0), row.real(1), row.real(2)); });
  });
  ASSERT_EQ(scores.value().size(), 4u);
  for (const auto& [turn_id, bm25, ours] : scores.value()) {
    if (turn_id == "T4") {
      // Past the cap a turn ranks no better than bm25() would have it.
      EXPECT_GE(ours, bm25);
    } else {
      EXPECT_EQ(ours, bm25) << turn_id;
    }
  }
}

TEST_F(TranscriptRepoTest, ReplaceSwapsTheWholeTranscriptAndReadsInAFixedOrder) {
  auto m = meeting();
  auto other = meeting();
  ASSERT_TRUE(repo().replace(other, {}, {turn("O1", 0, "other meeting budget")}));
  ASSERT_TRUE(repo().replace(m, {{.track_kind = TrackKind::Mic, .idx = 0, .text = "old"}},
                             {turn("X1", 0, "old budget")}));

  std::vector<WordRow> words = {
      {.track_kind = TrackKind::System, .idx = 1, .start_ms = 50, .end_ms = 60, .text = "there", .conf = 0.5f},
      {.track_kind = TrackKind::System, .idx = 0, .start_ms = 0, .end_ms = 40, .text = "hello"},
      {.track_kind = TrackKind::Mic, .idx = 0, .start_ms = 5, .end_ms = 9, .text = "hi", .speaker_key = "mic:0"},
  };
  auto a = turn("B", 500, "second");
  auto b = turn("A", 500, "tie");
  auto c = turn("C", 10, "first", TrackKind::System);
  c.speaker_key = "system:1";
  ASSERT_TRUE(repo().replace(m, words, {a, b, c}));

  EXPECT_EQ(repo().words(m).value(), (std::vector<WordRow>{words[2], words[1], words[0]}));
  EXPECT_EQ(repo().turns(m).value(), (std::vector<Turn>{c, b, a}));
  std::vector<Turn> times;
  for (auto kept : {c, b, a}) {
    kept.id.clear();
    kept.text.clear();
    times.push_back(std::move(kept));
  }
  EXPECT_EQ(repo().turn_times(m).value(), times);
  EXPECT_TRUE(hit_turns("old").empty());
  EXPECT_EQ(hit_turns("budget"), std::vector<std::string>{"O1"});
  EXPECT_EQ(repo().turn_start_ms("C").value(), 10);
  EXPECT_EQ(repo().turn_start_ms("X1").value(), std::nullopt);

  ASSERT_TRUE(repo().replace(m, {}, {}));
  EXPECT_TRUE(repo().words(m).value().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_fts"), 1);
}

TEST_F(TranscriptRepoTest, SearchRowsKeyedAnotherWayAreStillReplacedAndOthersKept) {
  const auto earlier = meeting();
  const auto kept = meeting();
  const auto later = meeting();
  // As an earlier version wrote them: search rows numbered from 1, so their
  // numbers say nothing about their turns.
  ASSERT_TRUE(db_.with_conn([&](Conn& conn) -> Result<void> {
    for (const auto& [id, text] : {std::pair{"E1", "earlier alpha"}, std::pair{"E2", "earlier beta"}}) {
      QARN_CHECK(conn.execute("INSERT INTO turns (id, meeting_id, track_kind, start_ms, end_ms, text) "
                              "VALUES (?1, ?2, 'mic', 0, 1, ?3)",
                              {id, earlier, text}));
      QARN_CHECK(conn.execute("INSERT INTO transcript_fts (meeting_id, turn_id, text) VALUES (?1, ?2, ?3)",
                              {earlier, id, text}));
    }
    // A row holding the key the next turn will want.
    const auto next_turn = QARN_TRY(conn.query_int64("SELECT max(rowid) + 1 FROM turns"));
    QARN_CHECK(conn.execute("INSERT INTO transcript_fts (rowid, meeting_id, turn_id, text) VALUES (?1, ?2, 'K1', "
                            "'kept gamma')",
                            {next_turn + (std::int64_t{1} << 40), kept}));
    return {};
  }));
  ASSERT_TRUE(repo().replace(later, {}, {turn("L1", 0, "later delta"), turn("L2", 5, "later epsilon")}));
  ASSERT_TRUE(repo().replace(earlier, {}, {turn("E3", 0, "earlier zeta")}));
  ASSERT_TRUE(repo().replace(later, {}, {turn("L3", 0, "later eta")}));

  EXPECT_TRUE(hit_turns("alpha").empty());
  EXPECT_TRUE(hit_turns("delta").empty());
  EXPECT_EQ(hit_turns("earlier"), std::vector<std::string>{"E3"});
  EXPECT_EQ(hit_turns("later"), std::vector<std::string>{"L3"});
  EXPECT_EQ(hit_turns("gamma"), std::vector<std::string>{"K1"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_fts"), 3);
}

TEST_F(TranscriptRepoTest, AFailedReplaceKeepsThePreviousTranscript) {
  auto m = meeting();
  auto other = meeting();
  ASSERT_TRUE(repo().replace(other, {}, {turn("TAKEN", 0, "elsewhere")}));
  ASSERT_TRUE(repo().replace(m, {{.track_kind = TrackKind::Mic, .idx = 0, .text = "kept"}}, {turn("K", 0, "kept")}));

  struct Case {
    std::string name;
    std::vector<WordRow> words;
    std::vector<Turn> turns;
  };
  const std::vector<Case> cases = {
      {"repeated turn id", {}, {turn("N1", 0, "new"), turn("N1", 10, "new again")}},
      {"turn id of another meeting", {}, {turn("TAKEN", 0, "new")}},
      {"repeated word", {{.idx = 3, .text = "a"}, {.idx = 3, .text = "b"}}, {}},
  };
  for (const auto& c : cases) {
    auto r = repo().replace(m, c.words, c.turns);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().is(Error::Kind::Sqlite)) << c.name;
    EXPECT_EQ(repo().turns(m).value(), std::vector<Turn>{turn("K", 0, "kept")}) << c.name;
    EXPECT_EQ(repo().words(m).value().size(), 1u) << c.name;
    EXPECT_EQ(hit_turns("kept"), std::vector<std::string>{"K"}) << c.name;
  }
}

TEST_F(TranscriptRepoTest, AMissingMeetingIsRefusedUnlessNothingIsWritten) {
  const std::string missing = "01J00000000000000000000000";
  EXPECT_TRUE(repo().replace(missing, {}, {}));
  auto r = repo().replace(missing, {}, {turn("T", 0, "x")});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(Error::Kind::Sqlite));
}

TEST_F(TranscriptRepoTest, AnUnknownStoredTrackKindFailsTheRead) {
  auto m = meeting();
  ASSERT_TRUE(repo().replace(m, {{.idx = 0, .text = "w"}}, {turn("T", 0, "x")}));
  ASSERT_TRUE(db_.with_conn([](Conn& conn) {
    return conn.exec_script(
        "PRAGMA ignore_check_constraints = ON; UPDATE turns SET track_kind = 'room'; "
        "UPDATE words SET track_kind = 'room'");
  }));
  EXPECT_FALSE(repo().turns(m));
  EXPECT_FALSE(repo().words(m));
}

}  // namespace
}  // namespace qarn_core::repo
