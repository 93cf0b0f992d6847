#include <gtest/gtest.h>

#include <string>

#include "qarn_agent/brain/schema.hpp"

namespace qarn_agent::brain::schema {
namespace brief_json_test {

constexpr std::string_view kEmptyBrief =
    R"({"title":"","format":"","tldr":"","keyPoints":[],"decisions":[],"actionItems":[],)"
    R"("openQuestions":[],"chapters":[],"people":[],"topics":[]})";

Brief full_brief() {
  Brief b;
  b.title = "Launch \"moved\" to May";
  b.format = "Standup";
  b.tldr = "Line one\nline two \\ tab\there. Grüße, 東京, \x01.";
  b.key_points = {{"Budget agreed", 0}, {"No stamp", std::nullopt}};
  b.decisions = {{"Ship in May", 75'000}};
  b.action_items = {{"Write the plan", "Ilse", "Friday", 1'000}, {"Call back", std::nullopt, std::nullopt, std::nullopt}};
  b.open_questions = {{"Who pays?", 18'446'744'073'709'551'615ULL}};
  b.chapters = {{"Intro", 0, "Hello"}, {"Budget", std::nullopt, ""}};
  b.people = {{"Ilse", "Speaker 1", "Owns the launch", FactKind::Role, 12'000, true},
              {std::nullopt, "Speaker 2", "Will send the deck", FactKind::Commitment, std::nullopt, false}};
  b.topics = {"budget", "launch"};
  return b;
}

TEST(BriefJson, EmptyBriefIsWrittenCompactInTableOrder) {
  EXPECT_EQ(to_json_text(Brief{}), kEmptyBrief);
  Brief one;
  one.key_points = {{"x", std::nullopt}};
  one.action_items = {{"a", std::nullopt, std::nullopt, 5}};
  one.chapters = {{"c", std::nullopt, ""}};
  one.people = {{std::nullopt, std::nullopt, "f", FactKind::AboutSelf, std::nullopt, false}};
  const std::string text = to_json_text(one);
  EXPECT_NE(text.find(R"("keyPoints":[{"text":"x","atMs":null}])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("actionItems":[{"text":"a","owner":null,"due":null,"atMs":5}])"), std::string::npos);
  EXPECT_NE(text.find(R"("chapters":[{"title":"c","startMs":null,"summary":""}])"), std::string::npos);
  EXPECT_NE(text.find(R"("people":[{"name":null,"speakerKey":null,"fact":"f","kind":"about_self","atMs":null,"named":false}])"),
            std::string::npos);
}

TEST(BriefJson, EveryBriefReadsBackEqual) {
  const Brief b = full_brief();
  const std::string text = to_json_text(b);
  EXPECT_NE(text.find("Grüße, 東京"), std::string::npos) << "non-ASCII is written as itself";
  EXPECT_NE(text.find(R"(\n)"), std::string::npos);
  EXPECT_NE(text.find(R"(\u0001)"), std::string::npos);
  EXPECT_EQ(text.find(' ', text.find("\"topics\"")), std::string::npos);
  auto back = from_json_text(text);
  ASSERT_TRUE(back.has_value()) << back.error().detail;
  EXPECT_EQ(*back, b);
  auto empty = from_json_text(kEmptyBrief);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, Brief{});
}

TEST(BriefJson, LenientWhereTheStoredFormAllowsIt) {
  struct Case {
    std::string_view text;
    Brief expected;
  };
  Brief with_people;
  with_people.people = {{std::nullopt, std::nullopt, "", FactKind::AboutSelf, std::nullopt, false},
                        {std::nullopt, std::nullopt, "", FactKind::Role, std::nullopt, true},
                        {std::nullopt, std::nullopt, "", FactKind::AboutSelf, std::nullopt, false}};
  Brief chapters_first;
  chapters_first.people = {{"A", std::nullopt, "", FactKind::AboutSelf, std::nullopt, false}};
  chapters_first.chapters = {{"C", 0, ""}};
  chapters_first.title = "T";
  Brief points;
  points.key_points = {{"", 0}, {"", std::nullopt}, {"", 18'446'744'073'709'551'615ULL}};
  const std::vector<Case> cases = {
      {"{}", Brief{}},
      {" \t\r\n{} \n", Brief{}},
      {R"({"key_points":[{"text":"x"}],"action_items":5,"extra":{"a":[1,{"b":null}]}})", Brief{}},
      {R"({"people":[{"kind":"Role"},{"kind":"role","named":true},{}]})", with_people},
      {R"({"people":[{"name":"A"}],"chapters":[{"startMs":0,"title":"C"}],"title":"T"})", chapters_first},
      {R"({"keyPoints":[{"atMs":0},{"atMs":null},{"atMs":18446744073709551615}]})", points},
  };
  for (const auto& c : cases) {
    auto read = from_json_text(c.text);
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().detail;
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

TEST(BriefJson, StrictWhereItIsNot) {
  const std::vector<std::string_view> refused = {
      "",
      "null",
      "[]",
      R"("brief")",
      "{} {}",
      "{}x",
      R"({"title":"a","title":"b"})",
      R"({"other":1,"other":2})",
      R"({"keyPoints":[{"text":"a","text":"b"}]})",
      R"({"title":null})",
      R"({"keyPoints":null})",
      R"({"topics":["a",1]})",
      R"({"keyPoints":[{"atMs":-1}]})",
      R"({"keyPoints":[{"atMs":-0}]})",
      R"({"keyPoints":[{"atMs":1.5}]})",
      R"({"keyPoints":[{"atMs":1e3}]})",
      R"({"keyPoints":[{"atMs":"12"}]})",
      R"({"keyPoints":[{"atMs":18446744073709551616}]})",
      R"({"chapters":[{"startMs":1.0}]})",
      R"({"people":[{"named":1}]})",
      R"({"people":[{"named":null}]})",
      R"({"people":[{"kind":null}]})",
      R"({"people":[{"fact":null}]})",
      R"({"keyPoints":[["text",0]]})",
      R"({"title":"unterminated)",
  };
  for (auto text : refused) EXPECT_FALSE(from_json_text(text).has_value()) << text;
}

}  // namespace brief_json_test
}  // namespace qarn_agent::brain::schema
