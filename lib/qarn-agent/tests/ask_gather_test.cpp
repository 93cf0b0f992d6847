#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "ask_library.hpp"
#include "lib/qarn-core/tests/local_time_support.hpp"
#include "qarn_agent/brain/ask/follow_ups.hpp"
#include "qarn_agent/brain/ask/order.hpp"
#include "qarn_agent/brain/ask/people.hpp"
#include "qarn_agent/brain/ask/retrieve.hpp"
#include "qarn_agent/brain/ask/words.hpp"

namespace qarn_agent::brain::ask {
namespace ask_gather_test {

using qarn_core::testing::ScopedTz;
using qarn_core::testing::utc_ms;
using testing::AskLibrary;

std::vector<std::string> names_of(const std::vector<qarn_core::repo::Person>& people) {
  std::vector<std::string> out;
  for (const auto& person : people) out.push_back(person.name);
  return out;
}

std::vector<qarn_core::repo::Person> people_called(const std::vector<std::string>& names) {
  std::vector<qarn_core::repo::Person> out;
  for (const auto& name : names) out.push_back({.id = "p-" + name, .name = name});
  return out;
}

std::string kinds_of(const std::vector<Source>& sources) {
  std::string out;
  for (const auto& source : sources) {
    switch (source.kind) {
      case SourceKind::Excerpt: out += 'E'; break;
      case SourceKind::Summary: out += 'S'; break;
      case SourceKind::AboutPerson: out += 'P'; break;
      case SourceKind::FollowUps: out += 'F'; break;
    }
  }
  return out;
}

TEST(AskGatherNames, QuestionsNamePeopleByFullNameOrUniqueFirstName) {
  using Names = std::vector<std::string>;
  struct Case {
    Names library;
    std::string question;
    Names named;
  };
  const std::vector<Case> cases = {
      {{"Sam Lee", "Sam Ortiz"}, "what did Sam say", {}},
      {{"Sam Lee", "Sam Ortiz"}, "what did Sam Lee say", {"Sam Lee"}},
      {{"Sam Lee"}, "what did Sam say", {"Sam Lee"}},
      {{"Don"}, "what did Don say about pricing", {"Don"}},
      {{"Don"}, "what did don say about pricing", {}},
      {{"Priya"}, "what did priya say", {"Priya"}},
      {{"Will Smith"}, "what will they do", {}},
      {{"Will Smith"}, "did Will agree", {"Will Smith"}},
      // By first mention; people named at once keep the library's order.
      {{"Ana", "Bo Chen", "Jo"}, "Jo and Bo and Ana and Bo Chen", {"Jo", "Bo Chen", "Ana"}},
      {{"", "Zoë Ölund"}, "ask zoë ölund", {"Zoë Ölund"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names_of(named_people(people_called(c.library), c.question)), c.named) << c.question;
  }
}

TEST(AskGatherNames, FollowUpQuestionsAreRecognised) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"What are the action items?", true}, {"any action item for me", true},
      {"Follow-up on Q3?", true},           {"follow ups from Monday", true},
      {"my to-do list", true},              {"TODOS please", true},
      {"What is the deadline?", true},      {"what did Jo owe", true},
      {"following up on pricing", false},   {"what to do next", false},
      {"Actions and items", false},
  };
  for (const auto& [question, about] : cases) EXPECT_EQ(asks_about_follow_ups(question), about) << question;
}

TEST(AskGatherOrder, InterleaveTakesFromEachListInTurn) {
  std::vector<Source> excerpts(3, Source{.kind = SourceKind::Excerpt});
  std::vector<Source> summaries(6, Source{.kind = SourceKind::Summary});
  EXPECT_EQ(kinds_of(interleave(excerpts, summaries)), "ESESESSSS");
  EXPECT_EQ(kinds_of(interleave(summaries, {})), "SSSSSS");
}

class AskGather : public AskLibrary {
 protected:
  ScopedTz zone_{"UTC"};
};

TEST_F(AskGather, AQuestionWithoutKeywordsReadsNothing) {
  meeting("Budget", 1000, "What did we say about it?");
  log_statements();
  const auto sources = retrieve(db_, {"what did we say about it?", std::nullopt}, {8192, 2048});
  ASSERT_TRUE(sources) << sources.error().debug();
  EXPECT_TRUE(sources->empty());
  EXPECT_TRUE(statements_.empty());
  const auto blank_meeting = retrieve(db_, {"What did Don say?", "  "}, {8192, 2048});
  ASSERT_TRUE(blank_meeting) << blank_meeting.error().debug();
  EXPECT_TRUE(blank_meeting->empty());
  EXPECT_TRUE(statements_.empty());
}

TEST_F(AskGather, NamedPeopleShowTheirNewestFactsThenRoleAndOrganisation) {
  const auto old_meeting = meeting("Kick\noff", utc_ms(2026, 1, 5, 12));
  const auto new_meeting = meeting("Review", utc_ms(2026, 2, 9, 12));
  const auto jo = person("Jo Park", "Lead", "  ");
  const auto quiet = person("Quiet Person");
  for (int i = 1; i <= 25; ++i) fact(jo, fmt::format("fact {}", i));
  fact(jo, "likes   tea", old_meeting, 65'000);
  fact(jo, "from a meeting since deleted", "01HZZZZZZZZZZZZZZZZZZZZZZZ", 5);
  fact(jo, "pricing is hard", new_meeting, -40);
  fact(jo, "withdrawn", new_meeting, 1, "retracted");

  const auto sources = retrieve(db_, {"What about Jo Park and Quiet Person on pricing?", std::nullopt}, {8192, 2048});
  ASSERT_TRUE(sources) << sources.error().debug();
  ASSERT_FALSE(sources->empty());
  const auto& about = (*sources)[0];
  EXPECT_EQ(about.kind, SourceKind::AboutPerson);
  EXPECT_EQ(about.title, "Jo Park");
  EXPECT_EQ(about.meeting_id, new_meeting);
  EXPECT_EQ(about.started_at, utc_ms(2026, 2, 9, 12));
  EXPECT_EQ(about.at_ms, 0u);
  std::string expected =
      "- pricing is hard (from \"Review\", 2026-02-09)\n"
      "- from a meeting since deleted\n"
      "- likes tea (from \"Kick off\", 2026-01-05)\n";
  for (int i = 25; i >= 9; --i) expected += fmt::format("- fact {}\n", i);
  expected += "Role: Lead";
  EXPECT_EQ(about.text, expected);
  EXPECT_EQ(kinds_of(*sources), "P");  // Quiet Person has nothing to say
}

TEST_F(AskGather, FollowUpsOfNamedPeopleComeFirstGroupedByMeeting) {
  const auto plan = meeting("Plan", utc_ms(2026, 2, 1, 9));
  const auto jo = person("Jo Park");
  const auto sam = person("Sam Ortiz");
  follow_up("Book the venue", std::nullopt, sam);
  follow_up("Send the slides", plan, jo, utc_ms(2026, 3, 2, 12), 425'000);
  follow_up("Check the budget numbers", plan, std::nullopt, std::nullopt, 3'909'000);
  follow_up("Budget review with budget owners", "01HZZZZZZZZZZZZZZZZZZZZZZZ", std::nullopt, std::nullopt, 9);

  const auto sources = retrieve(db_, {"What are Jo's action items on the budget?", std::nullopt}, {8192, 2048});
  ASSERT_TRUE(sources) << sources.error().debug();
  ASSERT_EQ(kinds_of(*sources), "FF");
  EXPECT_EQ((*sources)[0].meeting_id, plan);
  EXPECT_EQ((*sources)[0].title, "Plan");
  EXPECT_EQ((*sources)[0].at_ms, 425'000u);
  EXPECT_EQ((*sources)[0].text,
            "- [7:05] Send the slides (owner: Jo Park; due 2026-03-02)\n"
            "- [1:05:09] Check the budget numbers");
  EXPECT_EQ((*sources)[1], (Source{"", "Open follow-ups",
                                   "- Budget review with budget owners\n- Book the venue (owner: Sam Ortiz)", 2, 0, 0,
                                   SourceKind::FollowUps}));

  // Not about follow-ups: none are offered.
  const auto plain = retrieve(db_, {"following up on the budget", std::nullopt}, {8192, 2048});
  ASSERT_TRUE(plain) << plain.error().debug();
  EXPECT_EQ(kinds_of(*plain), "");
}

TEST_F(AskGather, ExcerptsAndSummariesInterleaveAndNumberNewestFirst) {
  std::vector<std::string> with_hits;
  for (int m = 0; m < 3; ++m) {
    with_hits.push_back(meeting(fmt::format("Call {}", m), 100 + m));
    transcript(with_hits.back(), {{"mic:0", 0, "nothing"}, {"mic:0", 60'000, "the roadmap"},
                                  {"mic:0", 120'000, "x"}, {"mic:0", 180'000, "y"}, {"mic:0", 240'000, "z"}});
  }
  std::vector<std::string> summarised;
  for (int m = 0; m < 7; ++m) {
    // Equal scores: the later meeting first, so the earliest one is left out.
    summarised.push_back(meeting(std::nullopt, 1000 + m, fmt::format("  notes {} on the roadmap  ", m)));
  }
  const auto titled = meeting("Roadmap day", 5000, "Nothing else.");
  const auto person_id = person("Ana Roadmap");
  fact(person_id, "owns the roadmap");
  follow_up("Draft the roadmap", with_hits[0], person_id);

  const auto gathered = global_sources(db_, "Where is the roadmap?", {"roadmap"});
  ASSERT_TRUE(gathered) << gathered.error().debug();
  EXPECT_EQ(kinds_of(*gathered), "ESESESSSS");
  EXPECT_EQ((*gathered)[1].meeting_id, titled);  // scored by its title
  EXPECT_EQ((*gathered)[3].title, "Untitled meeting");
  EXPECT_EQ((*gathered)[3].text, "notes 6 on the roadmap");
  EXPECT_EQ((*gathered)[0].text, "[0:00] Speaker 1: nothing\n[1:00] Speaker 1: the roadmap\n[2:00] Speaker 1: x");

  // People, then follow-ups, then the meetings newest first.
  log_statements();
  const auto sources = retrieve(db_, {"What are Ana Roadmap's roadmap tasks?", std::nullopt}, {8192, 2048});
  ASSERT_TRUE(sources) << sources.error().debug();
  ASSERT_EQ(kinds_of(*sources), "PFSSSSSSEEE");
  for (std::size_t i = 0; i < sources->size(); ++i) EXPECT_EQ((*sources)[i].num, i + 1);
  EXPECT_EQ((*sources)[1].meeting_id, with_hits[0]);
  EXPECT_EQ((*sources)[2].meeting_id, titled);
  EXPECT_EQ((*sources)[7].meeting_id, summarised[2]);
  EXPECT_EQ((*sources)[8].meeting_id, with_hits[2]);
  EXPECT_EQ((*sources)[10].meeting_id, with_hits[0]);
  // The follow-up's meeting and the three with hits are each read once.
  EXPECT_EQ(std::ranges::count_if(statements_, [](const std::string& sql) {
              return sql.find("FROM meetings WHERE id = ") != std::string::npos;
            }),
            3);
}

TEST_F(AskGather, AJapaneseQuestionFindsTheTurnThatSaysItsWordInsideASentence) {
  const auto spoken = meeting("定例", 100);
  transcript(spoken, {{"mic:0", 0, "予算の見直しを始めましょう。"}, {"mic:0", 60'000, "天気の話です"}});
  const auto sources = retrieve(db_, {"予算はどうなった？", std::nullopt}, {8192, 2048});
  ASSERT_TRUE(sources) << sources.error().debug();
  ASSERT_EQ(kinds_of(*sources), "E");
  EXPECT_EQ((*sources)[0].meeting_id, spoken);
  EXPECT_NE((*sources)[0].text.find("予算の見直しを始めましょう。"), std::string::npos) << (*sources)[0].text;
}

TEST_F(AskGather, TheFirstSourceOverTheBudgetEndsTheList) {
  const auto jo = person("Jo Park");
  fact(jo, "short fact");
  std::string long_summary;
  for (int i = 0; i < 600; ++i) long_summary += "pricing ";
  meeting("Big", 2000, long_summary);
  meeting("Small", 1000, "pricing once");
  const std::string question = "Jo Park pricing";  // 4 tokens
  const auto all = retrieve(db_, {question, std::nullopt}, {8192, 2048});
  ASSERT_TRUE(all) << all.error().debug();
  EXPECT_EQ(kinds_of(*all), "PSS");
  // 1000 tokens: the person fits, the long summary does not, and the small
  // one after it is dropped with it.
  const auto cut = retrieve(db_, {question, std::nullopt}, {1000 + 1500 + 4, 0});
  ASSERT_TRUE(cut) << cut.error().debug();
  EXPECT_EQ(kinds_of(*cut), "P");
  const auto none = retrieve(db_, {question, std::nullopt}, {1500, 0});
  ASSERT_TRUE(none) << none.error().debug();
  EXPECT_TRUE(none->empty());
}

TEST_F(AskGather, ALibraryErrorEndsTheRetrieval) {
  person("Jo Park");
  run("DROP TABLE follow_ups", {});
  const auto sources = retrieve(db_, {"What are Jo Park's tasks?", std::nullopt}, {8192, 2048});
  ASSERT_FALSE(sources);
  EXPECT_TRUE(sources.error().is(qarn_core::Error::Kind::Sqlite)) << sources.error().debug();
}

}  // namespace ask_gather_test
}  // namespace qarn_agent::brain::ask
