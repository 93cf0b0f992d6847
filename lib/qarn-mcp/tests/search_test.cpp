#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>
#include <set>

#include "agent_library.hpp"
#include "script_search_cases.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_import/unicode.hpp"
#include "qarn_mcp/store/search_terms.hpp"
#include "qarn_mcp/store/title_summary_search.hpp"

namespace qarn_mcp::store {
namespace {

using testing::AgentLibrary;
using testing::failure;

TEST(McpSearchTerms, QueryPiecesBecomeGroupsOfLowerCasedWords) {
  using Groups = std::vector<meetings::TermGroup>;
  EXPECT_EQ(meetings::word_terms("Q3-budget  review"), (Groups{{"q3", "budget"}, {"review"}}));
  EXPECT_EQ(meetings::word_terms(" -- ÉTÉ\u00a0"), (Groups{{"été"}}));
  EXPECT_EQ(meetings::word_terms(" \t "), Groups{});
}

TEST(McpSearchTerms, GroupsMatchOnlyConsecutiveWholeWords) {
  const auto groups = meetings::word_terms("Q3-budget");
  const struct {
    std::string title;
    std::optional<std::string> bolded;  // none: no match
  } cases[] = {
      {"Q3 budget review", "**Q3 budget** review"},
      {"The q3/BUDGET, and Q3 budget", "The **q3/BUDGET**, and **Q3 budget**"},
      {"budget for Q3", std::nullopt},
      {"Q3 budgeting", std::nullopt},
  };
  for (const auto& c : cases) {
    auto spans = meetings::find_terms(c.title, groups);
    ASSERT_EQ(spans.has_value(), c.bolded.has_value()) << c.title;
    if (spans) EXPECT_EQ(meetings::bold(c.title, *spans), *c.bolded);
  }
  // Every group must occur; touching spans are merged into one.
  EXPECT_FALSE(meetings::find_terms("plan review", meetings::word_terms("plan budget")));
  auto spans = meetings::find_terms("plan review", meetings::word_terms("plan review"));
  ASSERT_TRUE(spans);
  EXPECT_EQ(*spans, (std::vector<meetings::Span>{{0, 4}, {5, 11}}));
  spans = meetings::find_terms("ab", {{"ab"}, {"ab"}});
  ASSERT_TRUE(spans);
  EXPECT_EQ(spans->size(), 1u);
}

TEST(McpSearchTerms, QueriesMatchWholeWordsOfAnyCaseAndBoldEveryOccurrence) {
  const struct {
    std::string query;
    std::string title;
    std::optional<std::string> bolded;  // none: no match
  } cases[] = {
      {"follow-up", "Follow up on pricing", "**Follow up** on pricing"},
      {"follow-up", "Up, then follow", std::nullopt},
      {"plan", "Plan the plan", "**Plan** the **plan**"},
      {"plan", "planning", std::nullopt},
      {"été", "ÉTÉ", "**ÉTÉ**"},
      {"budget Q3", "Q3 and the budget", "**Q3** and the **budget**"},
      {"٣", "Sprint ٣ review", "Sprint **٣** review"},
  };
  for (const auto& c : cases) {
    auto spans = meetings::find_terms(c.title, meetings::word_terms(c.query));
    ASSERT_EQ(spans.has_value(), c.bolded.has_value()) << c.query << " in " << c.title;
    if (spans) {
      EXPECT_EQ(meetings::bold(c.title, *spans), *c.bolded);
    }
  }
}

TEST(McpSearchTerms, TranscriptQueriesQuoteEveryPieceAsAPhrase) {
  EXPECT_EQ(qarn_core::repo::fts_query("say \"hi\""), "\"say\" \"\"\"hi\"\"\"");
  // Punctuation has no words, for titles as for the index.
  EXPECT_TRUE(meetings::word_terms("?!").empty());
  EXPECT_EQ(qarn_core::repo::fts_query("?!"), "");
  EXPECT_EQ(qarn_core::repo::fts_query("budget ?! (Q3)"), "\"budget\" \"(Q3)\"");
  EXPECT_EQ(qarn_core::repo::fts_query(" \t"), "");
}

TEST(McpSearchTerms, CleaningDropsMarkersAndFoldsWhiteSpace) {
  EXPECT_EQ(meetings::clean("  **Q3**\n\tbudget\u3000 review "), "Q3 budget review");
}

TEST(McpSearchTerms, ExcerptStartsFourWordsBeforeTheFirstMatch) {
  // The first match is the 10th word: the window holds words 6 to 19.
  std::string summary;
  for (int i = 1; i <= 25; ++i) summary += (i == 10 ? std::string("budget") : "w" + std::to_string(i)) + " ";
  const std::string cleaned = meetings::clean(summary);
  auto spans = meetings::find_terms(cleaned, meetings::word_terms("budget"));
  ASSERT_TRUE(spans);
  EXPECT_EQ(meetings::excerpt(cleaned, *spans),
            "...w6 w7 w8 w9 **budget** w11 w12 w13 w14 w15 w16 w17 w18 w19...");
  // Near the start the window starts at the first word; a short text is whole.
  spans = meetings::find_terms("one budget two", meetings::word_terms("budget"));
  EXPECT_EQ(meetings::excerpt("one budget two", *spans), "one **budget** two");
}

TEST(McpSearchTerms, TheIndexIsAskedForTheWordsOfTheSearch) {
  struct Case {
    const char* query;
    meetings::TextFields fields;
    const char* index_query;
  };
  const Case cases[] = {
      {"Q3-budget review", {}, "\"q3 budget\" AND \"review\""},
      {"caf\u00e9-plan Rollout", {}, "\"caf\u00e9 plan\" AND \"rollout\""},
      {"plan-Z\u00fcrich-Q3 x", {.summaries = false}, "title : (\"plan z\u00fcrich q3\" AND \"x\")"},
      {"budget", {.titles = false}, "summary : (\"budget\")"},
      {"\u041c\u043e\u0441\u043a\u0432\u0430 budget", {}, "\"\u043c\u043e\u0441\u043a\u0432\u0430\" AND \"budget\""},
      // Han letters are words of their own, to the index as to the search.
      {"Q3 \u4e88\u7b97", {}, "\"q3\" AND \"\u4e88 \u7b97\""},
      // Full-width letters fold to theirs; İ folds to i and a combining dot,
      // which stays in its word.
      {"\uff21\uff30\uff29-\u0130stanbul", {}, "\"api i\u0307stanbul\""},
      {"", {}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(meetings::text_index_query(meetings::word_terms(c.query), c.fields), c.index_query) << c.query;
}

class McpSearch : public AgentLibrary {
 protected:
  // A meeting that says "rain" three times in each of its `turns` turns: all
  // of them rank above a turn that says it once.
  std::string loud_meeting(int turns) {
    const auto id = meeting("Loud", 3000);
    std::vector<Said> said;
    for (int i = 0; i < turns; ++i) said.push_back({"mic:0", i * 1000, i * 1000 + 900, "rain rain rain"});
    transcript(id, said);
    return id;
  }
};

nlohmann::json hits_json(const std::vector<SearchItem>& hits) {
  auto array = nlohmann::json::array();
  for (const auto& hit : hits) array.push_back(serialize(hit));
  return array;
}

TEST_F(McpSearch, MeetingHitsTakeAtMostHalfTheLimitWhenTranscriptsAreSearchedToo) {
  for (int i = 0; i < 4; ++i) {
    auto id = meeting("Q3 budget review " + std::to_string(i), 1000 + i);
    transcript(id, {{"mic:0", 0, 1000, "the q3 budget is late"}});
  }
  meeting("budget for Q3", 5000);
  meeting("Q3 budgeting", 6000);

  auto both = store().search_meetings("Q3-budget", {.limit = 5}, {.transcript = true, .title = true});
  ASSERT_TRUE(both) << failure(both);
  ASSERT_EQ(both->size(), 5u);
  EXPECT_EQ((*both)[0].match_in, "title");
  EXPECT_EQ((*both)[0].snippet, "**Q3 budget** review 3");  // newest first
  EXPECT_EQ((*both)[1].snippet, "**Q3 budget** review 2");
  for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ((*both)[i].match_in, "transcript") << i;

  auto one = store().search_meetings("Q3-budget", {.limit = 1}, {.transcript = true, .title = true});
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].match_in, "transcript");

  auto titles = store().search_meetings("Q3-budget", {.limit = 10}, {.transcript = false, .title = true});
  ASSERT_TRUE(titles);
  EXPECT_EQ(titles->size(), 4u);
}

TEST_F(McpSearch, SummaryHitsShowAWindowAndTitlesComeFirst) {
  const auto id = meeting("Weekly sync", 1000);
  exec("UPDATE meetings SET summary_md = 'We agreed the **budget** moves.' WHERE id = ?1", {id});
  auto hits = store().search_meetings("budget", {.limit = 4}, {.transcript = false, .title = true, .summary = true});
  ASSERT_TRUE(hits) << failure(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].match_in, "summary");
  EXPECT_EQ((*hits)[0].snippet, "We agreed the **budget** moves.");
  EXPECT_EQ((*hits)[0].title, "Weekly sync");
  EXPECT_FALSE((*hits)[0].start_ms);
  // A title that matches too makes it one hit, in the title.
  exec("UPDATE meetings SET title = 'Budget sync' WHERE id = ?1", {id});
  hits = store().search_meetings("budget", {.limit = 4}, {.transcript = false, .title = true, .summary = true});
  ASSERT_TRUE(hits) << failure(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].match_in, "title");
  EXPECT_EQ((*hits)[0].snippet, "**Budget** sync");
  exec("UPDATE meetings SET title = 'Weekly sync' WHERE id = ?1", {id});
  // Without the summary switch the summary is not read.
  hits = store().search_meetings("budget", {.limit = 4}, {.transcript = false, .title = true});
  ASSERT_TRUE(hits);
  EXPECT_TRUE(hits->empty());
}

TEST_F(McpSearch, TranscriptHitsNameTheirSpeakerAndSurviveAMissingTurn) {
  const auto ann = person("Ann");
  const auto id = meeting("Planning", 1000);
  const auto turns = transcript(id, {{"mic:0", 0, 1000, "hello budget"},
                                     {"system:1", 1000, 2000, "the budget again"},
                                     {std::nullopt, 2000, 3000, "budget unknown"}});
  speaker(id, "mic:0", ann, "confirmed");
  speaker(id, "system:1", ann, "suggested");

  auto hits = store().search_meetings("budget", {.limit = 10}, {});
  ASSERT_TRUE(hits) << failure(hits);
  ASSERT_EQ(hits->size(), 3u);
  std::map<std::int64_t, const SearchItem*> by_start;
  for (const auto& hit : *hits) by_start[hit.start_ms.value_or(-1)] = &hit;
  EXPECT_EQ(by_start[0]->speaker, "Ann");
  EXPECT_EQ(by_start[0]->speaker_state, "confirmed");
  EXPECT_EQ(by_start[1000]->speaker, "Speaker 2");
  EXPECT_EQ(by_start[1000]->speaker_state, "suggested");
  EXPECT_EQ(by_start[2000]->speaker, "Unknown");
  EXPECT_FALSE(by_start[2000]->speaker_state);
  EXPECT_EQ(by_start[0]->snippet, "hello **budget**");
  EXPECT_EQ(by_start[0]->title, "Planning");
  EXPECT_FALSE(by_start[0]->person_match);

  exec("DELETE FROM turns WHERE id = ?1", {turns[0]});
  hits = store().search_meetings("hello", {.limit = 10}, {});
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_FALSE((*hits)[0].start_ms);
  EXPECT_FALSE((*hits)[0].speaker);
  EXPECT_EQ((*hits)[0].title, "Planning");

  // A turn kept aside from an import is placed at its moment, under its label.
  exec("INSERT INTO imported_turns (meeting_id, idx, speaker, start_ms, end_ms, text) "
       "VALUES (?1, 0, 'Aki Mori', 61000, 62000, 'the quarterly forecast')",
       {id});
  hits = store().search_meetings("forecast", {.limit = 10}, {});
  ASSERT_TRUE(hits) << failure(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].start_ms, 61000);
  EXPECT_EQ((*hits)[0].speaker, "Aki Mori");
}

TEST_F(McpSearch, TranscriptHitsAreSharedOutBetweenTheMeetingsThatHoldTheWords) {
  const auto loud = loud_meeting(30);
  const auto quiet = meeting("Quiet", 2000);
  transcript(quiet, {{"mic:0", 0, 1000, "it may rain later, or it may not, nobody knows today"},
                     {"mic:0", 1000, 2000, "rain again, they say, all through the long weekend ahead"}});
  const auto once = meeting("Once", 1000);
  transcript(once, {{"mic:0", 0, 1000, "rain at last"}});

  for (std::uint32_t limit : {3u, 5u}) {
    auto hits = store().search_meetings("rain", {.limit = limit}, {});
    ASSERT_TRUE(hits) << failure(hits);
    ASSERT_EQ(hits->size(), limit);
    std::map<std::string, std::uint64_t> counts;
    for (const auto& hit : *hits) counts[hit.meeting_id] = hit.meeting_turn_hits.value_or(0);
    EXPECT_EQ(counts, (std::map<std::string, std::uint64_t>{{loud, 30}, {quiet, 2}, {once, 1}})) << limit;
    EXPECT_EQ((*hits)[0].meeting_id, loud) << limit;  // still in rank order
  }
  // The count reaches the agent; a title hit has none.
  auto hits = store().search_meetings("once", {.limit = 4}, {.transcript = false, .title = true});
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_FALSE(hits_json(*hits)[0].contains("meeting_turn_hits"));
  hits = store().search_meetings("rain", {.since = 1500, .limit = 2}, {});
  ASSERT_TRUE(hits);
  EXPECT_EQ(hits_json(*hits)[1]["meeting_turn_hits"], 2);
}

TEST_F(McpSearch, PagesThroughTheTranscriptHitsOfOneMeeting) {
  const auto loud = loud_meeting(12);
  const auto quiet = meeting("Quiet", 2000);
  transcript(quiet, {{"mic:0", 0, 1000, "rain once"}});

  // Every page of the loud meeting, and nothing of the other.
  std::set<std::int64_t> starts;
  for (std::uint32_t offset : {0u, 5u, 10u, 15u}) {
    auto hits = store().search_meetings("rain", {.limit = 5}, {}, {.meeting_id = loud, .offset = offset});
    ASSERT_TRUE(hits) << failure(hits);
    EXPECT_EQ(hits->size(), offset < 10 ? 5u : offset < 15 ? 2u : 0u) << offset;
    for (const auto& hit : *hits) {
      EXPECT_EQ(hit.meeting_id, loud);
      EXPECT_EQ(hit.meeting_turn_hits, 12u);
      starts.insert(hit.start_ms.value_or(-1));
    }
  }
  EXPECT_EQ(starts.size(), 12u);
  // Across meetings the offset goes on where the shared-out hits stopped.
  auto next = store().search_meetings("rain", {.limit = 2}, {}, {.offset = 1});
  ASSERT_TRUE(next);
  ASSERT_EQ(next->size(), 2u);
  EXPECT_EQ((*next)[0].meeting_id, loud);
  EXPECT_EQ((*next)[1].meeting_id, quiet);
  // An id that names no meeting is refused rather than finding nothing.
  auto none = store().search_meetings("rain", {.limit = 5}, {}, {.meeting_id = "01HZ8X9K2M4N6P8Q0R2S4T6V8W"});
  ASSERT_FALSE(none);
  EXPECT_EQ(failure(none),
            "No meeting has the id 01HZ8X9K2M4N6P8Q0R2S4T6V8W. Use list_meetings or search_meetings to find it.");
}

TEST_F(McpSearch, AFilterNarrowsBothKindsAndMarksThePersonMatch) {
  const auto me = person("Mia", true);
  const auto heard = meeting("Budget one", 1000);
  const auto other = meeting("Budget two", 2000);
  transcript(heard, {{"mic:0", 0, 1000, "budget talk"}});
  transcript(other, {{"mic:0", 0, 1000, "budget talk"}});
  speaker(heard, "mic:0", me, "auto");

  auto hits = store().search_meetings("budget", {.person = "me", .limit = 10}, {.transcript = true, .title = true});
  ASSERT_TRUE(hits) << failure(hits);
  ASSERT_EQ(hits->size(), 2u);
  for (const auto& hit : *hits) {
    EXPECT_EQ(hit.meeting_id, heard);
    EXPECT_EQ(hit.person_match, "auto");
  }

  exec("INSERT INTO follow_ups (id, meeting_id, text, state) VALUES ('F1', ?1, 'x', 'open')", {other});
  hits = store().search_meetings("budget", {.limit = 10, .has_open_follow_ups = false}, {});
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].meeting_id, heard);
  hits = store().search_meetings("budget", {.since = 5000, .limit = 10}, {.transcript = true, .title = true});
  ASSERT_TRUE(hits);
  EXPECT_TRUE(hits->empty());

  auto bad = store().search_meetings("budget", {.person = "Nobody", .limit = 10}, {});
  EXPECT_EQ(failure(bad),
            "No person named Nobody is in People. Use list_people to find the right person, or me for the user.");
}

// Each sentence of the shared table as a title, as a summary and as a turn,
// each in a meeting of its own, searched in one place at a time.
TEST_F(McpSearch, AWordOfAnyScriptIsFoundInsideATitleASummaryAndATurn) {
  std::map<std::string, std::string> key_of;  // by meeting id
  std::int64_t start = 1000;
  for (const auto& sentence : qarn_test::kScriptSentences) {
    key_of[meeting(sentence.text, ++start)] = sentence.key;
    const auto summarised = meeting("Notes", ++start);
    exec("UPDATE meetings SET summary_md = ?2 WHERE id = ?1", {summarised, sentence.text});
    key_of[summarised] = sentence.key;
    const auto spoken = meeting("Call", ++start);
    transcript(spoken, {{"mic:0", 0, 1000, sentence.text}});
    key_of[spoken] = sentence.key;
  }
  const std::pair<const char*, MatchIn> places[] = {
      {"title", {.transcript = false, .title = true}},
      {"summary", {.transcript = false, .summary = true}},
      {"transcript", {}},
  };
  for (const auto& q : qarn_test::kScriptQueries) {
    for (const auto& [place, match_in] : places) {
      auto hits = store().search_meetings(q.query, {.limit = 50}, match_in);
      ASSERT_TRUE(hits) << failure(hits);
      std::set<std::string> keys;
      for (const auto& hit : *hits) {
        EXPECT_EQ(hit.match_in, place) << q.query;
        keys.insert(key_of[hit.meeting_id]);
      }
      const auto wanted = qarn_test::script_keys(q.finds);
      EXPECT_EQ(keys, std::set<std::string>(wanted.begin(), wanted.end())) << q.query << " in " << place;
    }
  }
  // The word and only the word is bold, in titles as in turns.
  auto hits = store().search_meetings("出張費", {.limit = 50}, {.transcript = true, .title = true});
  ASSERT_TRUE(hits) << failure(hits);
  std::set<std::string> snippets;
  for (const auto& hit : *hits) snippets.insert(hit.snippet);
  EXPECT_EQ(snippets, (std::set<std::string>{"**出張費**は二割増えました。"}));
}

// What the index finds must be what reading every meeting finds: the same
// meetings in the same order with the same snippets, for texts whose words
// the index could split or fold otherwise than the search does.
TEST_F(McpSearch, TitleAndSummaryHitsThroughTheIndexAreThoseOfReadingEveryMeeting) {
  struct Text {
    std::optional<std::string> title;
    std::optional<std::string> summary;
    std::int64_t started_at;
  };
  const Text texts[] = {
      {"Q3 budget review", "The **budget** for Q3 moves.", 5000},
      {"budget for Q3", std::nullopt, 5000},  // the same start: larger id first
      {"Q3 budgeting", "Plan the plan", 5000},
      {"Pl**an** the pl**an**ning", "**Plan**ning and pl**an**", 4000},
      {"\u212Aickoff with \u212Aim", "K\u212A", 3000},  // Kelvin signs, which fold to k
      {"Follow up on pricing", "Up, then follow", 3000},
      {"Up, then follow", "follow-up on pricing, a follow up", 2000},
      {"R\u00c9VIS\u00c9 budget", "r\u00e9vis\u00e9 plan", 2000},
      {"\u0130stanbul trip", "\u039f\u0394\u039f\u03a3 and na\u00efve approach", 1000},
      {"foo\uE000bar plan", "caf\u00e9-plan rollout", 1000},
      {std::nullopt, "budget one, Q3 two: word1 word10", 900},
      {"budget", "Q3", 800},  // the words split between title and summary
      {"   ", "", 700},
      // Accents, which the index folds away and the search keeps.
      {"Offsite in Z\u00fcrich", "Flights to ZURICH", 650},
      {"Zurich budget", "Lunch at the Z\u00fcrichsee", 640},
      {"Z\u00dcRICH review", std::nullopt, 630},
      {"STRA\u1e9eE closed", "Stra\u00dfe or Strasse", 620},  // capital sharp s
      {"\u212Bngstr\u00f6m talk", "\u00c5ngstr\u00f6m units", 610},  // the angstrom sign
      {"\u041c\u041e\u0421\u041a\u0412\u0410 office", "\u5317\u4eac offsite, \u5317\u4eac\u4f1a\u8bae", 600},
      {"\u0130zmir \u0130stanbul", "C\u00e3o plan", 590},
  };
  std::vector<std::string> ids;
  for (const auto& text : texts) {
    ids.push_back(meeting(text.title, text.started_at));
    exec("UPDATE meetings SET summary_md = ?2 WHERE id = ?1", {ids.back(), text.summary});
  }
  const std::string some = nlohmann::json({ids[0], ids[1], ids[3], ids[6], ids[11]}).dump();
  const meetings::Scope scopes[] = {std::nullopt, some};
  const meetings::TextFields fields[] = {{}, {.summaries = false}, {.titles = false}};
  const char* queries[] = {"plan",       "budget",    "Q3-budget", "budget Q3", "kickoff kim", "k",
                           "follow-up",  "up follow", "r\u00e9vis\u00e9", "revise", "\u0130stanbul",
                           "istanbul",   "\u03bf\u03b4\u03bf\u03c3", "na\u00efve", "bar", "foo",
                           "caf\u00e9 plan", "an", "word1", "planning pricing",
                           "Z\u00fcrich", "z\u00fcrich budget", "zurich", "z\u00fcrichqq", "Z\u00fcrichsee lunch",
                           "offsite-in-Z\u00fcrich", "stra\u00dfe", "STRASSE", "\u00e5ngstr\u00f6m",
                           "\u043c\u043e\u0441\u043a\u0432\u0430", "\u5317\u4eac", "\u0130zmir z\u00fcrich",
                           "c\u00e3o", "cao"};
  for (const char* query : queries) {
    const auto groups = meetings::word_terms(query);
    for (const auto& scope : scopes) {
      for (const auto& field : fields) {
        for (std::uint32_t limit : {1u, 2u, 50u}) {
          auto indexed = meetings::title_summary_hits(*db_, scope, field, groups, limit);
          auto read = meetings::title_summary_hits_unindexed(*db_, scope, field, groups, limit);
          ASSERT_TRUE(indexed) << indexed.error().message();
          ASSERT_TRUE(read) << read.error().message();
          EXPECT_EQ(hits_json(*indexed), hits_json(*read))
              << query << " scope " << scope.has_value() << " titles " << field.titles << " summaries "
              << field.summaries << " limit " << limit;
        }
      }
    }
  }
  // The reading itself still finds the texts the index cannot fold.
  auto kelvin = meetings::title_summary_hits(*db_, std::nullopt, {}, meetings::word_terms("kickoff"), 5);
  ASSERT_TRUE(kelvin);
  ASSERT_EQ(kelvin->size(), 1u);
  EXPECT_EQ((*kelvin)[0].snippet, "**\u212Aickoff** with \u212Aim");
  auto greek = meetings::title_summary_hits(*db_, std::nullopt, {}, meetings::word_terms("\u03bf\u03b4\u03bf\u03c3"), 5);
  ASSERT_TRUE(greek);
  ASSERT_EQ(greek->size(), 1u);
  EXPECT_EQ((*greek)[0].match_in, "summary");
  // The index finds Zurich for Zürich too; the search keeps the accent.
  auto zurich = meetings::title_summary_hits(*db_, std::nullopt, {}, meetings::word_terms("Z\u00fcrich"), 5);
  ASSERT_TRUE(zurich);
  ASSERT_EQ(zurich->size(), 2u);
  EXPECT_EQ((*zurich)[0].snippet, "Offsite in **Z\u00fcrich**");
  EXPECT_EQ((*zurich)[1].snippet, "**Z\u00dcRICH** review");
}

// For every letter and digit in upper and lower case: the index's own
// tokenizer holds the words that the search matches, so every meeting the
// search would match is among those the index finds.
TEST_F(McpSearch, TheIndexHoldsTheWordsTheSearchMatches) {
  std::map<std::int64_t, std::string> texts;
  const auto made = db_->with_tx([&](qarn_core::Conn& conn) -> qarn_core::Result<void> {
    auto index_sql = QARN_TRY(conn.query_opt("SELECT sql FROM sqlite_master WHERE name = 'meeting_text_fts'", {},
                                             [](const qarn_core::Row& row) { return row.text(0); }));
    if (!index_sql) return std::unexpected(qarn_core::Error::invalid("no words index"));
    index_sql->replace(index_sql->find("meeting_text_fts"), std::string_view("meeting_text_fts").size(),
                       "temp.cases");
    QARN_CHECK(conn.exec_script(*index_sql));
    QARN_CHECK(conn.exec_script("CREATE VIRTUAL TABLE temp.case_words USING fts5vocab(temp, cases, instance)"));
    auto insert = QARN_TRY(conn.prepare("INSERT INTO temp.cases (rowid, title) VALUES (?1, ?2)"));
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
      if ((c >= 0xD800 && c <= 0xDFFF) || !qarn_core::is_letter_or_digit(c)) continue;
      std::string form;
      qarn_import::uni::append(form, c);
      const std::string text = form + " " + qarn_core::unicode_lower(form);
      QARN_CHECK(insert.bind({static_cast<std::int64_t>(c), text}));
      QARN_TRY(insert.step());
      QARN_CHECK(insert.reset());
      texts.emplace(static_cast<std::int64_t>(c), text);
    }
    return {};
  });
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_GT(texts.size(), 100'000u);  // Latin, Greek, Cyrillic, CJK and the rest
  std::map<std::int64_t, std::vector<std::string>> indexed;
  auto read = db_->with_conn([&](qarn_core::Conn& conn) {
    return conn.each("SELECT doc, term FROM temp.case_words ORDER BY doc, offset", {},
                     [&](const qarn_core::Row& row) { indexed[row.int64(0)].push_back(row.text(1)); });
  });
  ASSERT_TRUE(read) << read.error().message();
  std::size_t wrong = 0;
  for (const auto& [c, text] : texts) {
    std::vector<std::string> matched;
    for (auto& word : meetings::words(text)) matched.push_back(std::move(word.lower));
    const auto held = indexed.find(c);
    if (held != indexed.end() ? held->second == matched : matched.empty()) continue;
    if (++wrong <= 10)
      ADD_FAILURE() << fmt::format("U+{:04X} is indexed as {}, matched as {}", static_cast<std::uint32_t>(c),
                                   held == indexed.end() ? "" : fmt::format("{}", fmt::join(held->second, " | ")),
                                   fmt::join(matched, " | "));
  }
  EXPECT_EQ(wrong, 0u);
}

// More meetings than the index's sorted reading takes: the newest are read
// first and the scan stops at the limit, or reads on past meetings whose
// words only the index matched.
TEST_F(McpSearch, BroadQueriesReadTheNewestMeetingsFirst) {
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
       "INSERT INTO meetings (id, title, started_at, source, origin_device, status, summary_md) "
       "SELECT printf('01J%023d', i), 'Weekly budget ' || i, 1000 + i / 2, 'import', 'dev', 'ready', 'Q3 notes' "
       "FROM n");
  const auto q3_budget = meeting("Q3 budget", 10);
  const struct {
    const char* query;
    meetings::TextFields fields;
    std::uint32_t limit;
  } cases[] = {{"budget", {}, 5}, {"budget Q3", {}, 3}, {"notes", {.titles = false}, 4}, {"weekly", {}, 700}};
  for (const auto& c : cases) {
    auto indexed = meetings::title_summary_hits(*db_, std::nullopt, c.fields, meetings::word_terms(c.query), c.limit);
    auto read = meetings::title_summary_hits_unindexed(*db_, std::nullopt, c.fields, meetings::word_terms(c.query),
                                                       c.limit);
    ASSERT_TRUE(indexed) << indexed.error().message();
    ASSERT_TRUE(read);
    EXPECT_EQ(hits_json(*indexed), hits_json(*read)) << c.query;
  }
  auto newest = meetings::title_summary_hits(*db_, std::nullopt, {}, meetings::word_terms("budget"), 3);
  ASSERT_TRUE(newest);
  ASSERT_EQ(newest->size(), 3u);
  EXPECT_EQ((*newest)[0].snippet, "Weekly **budget** 700");
  EXPECT_EQ((*newest)[1].snippet, "Weekly **budget** 699");  // 698 and 699 start together: larger id first
  EXPECT_EQ((*newest)[2].snippet, "Weekly **budget** 698");
  // Every weekly meeting holds both words, in title and summary apart; only
  // the oldest meeting holds them together.
  auto apart = meetings::title_summary_hits(*db_, std::nullopt, {}, meetings::word_terms("budget Q3"), 3);
  ASSERT_TRUE(apart);
  ASSERT_EQ(apart->size(), 1u);
  EXPECT_EQ((*apart)[0].meeting_id, q3_budget);
}

TEST_F(McpSearch, ANulInTheQueryPartsWordsAsInTheTextIndexed) {
  transcript(meeting("Budget", 1000), {{"mic:0", 0, 1000, "the budget review"}});
  for (const std::string_view query : {std::string_view("budget\0", 7), std::string_view("budget\0review", 14)}) {
    auto hits = store().search_meetings(query, {.limit = 10}, {});
    ASSERT_TRUE(hits) << failure(hits);
    EXPECT_EQ(hits->size(), 1u) << hits_json(*hits).dump();
  }
}

TEST_F(McpSearch, ABlankQueryFindsNothing) {
  transcript(meeting("Budget", 1000), {{"mic:0", 0, 1000, "budget"}});
  auto hits = store().search_meetings("  ", {.limit = 10}, {.transcript = true, .title = true, .summary = true});
  ASSERT_TRUE(hits) << failure(hits);
  EXPECT_TRUE(hits->empty());
}

}  // namespace
}  // namespace qarn_mcp::store
