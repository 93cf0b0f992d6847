#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "qarn_agent/brain/brief_reader.hpp"

namespace qarn_agent::brain::schema {
namespace brief_reader_test {

using nlohmann::json;
using Bound = std::optional<std::uint64_t>;

constexpr const char* kSmallBrief = R"({"title":"Launch moves","key_points":[{"text":"Tests","at":"1:02"}]})";

Brief read_value(const json& value, Bound bound = std::nullopt) {
  auto b = parse_brief_value(value, bound);
  EXPECT_TRUE(b.has_value()) << value.dump();
  return b.value_or(Brief{});
}

std::optional<std::uint64_t> time_of(const json& at, Bound bound = std::nullopt) {
  const auto b = parse_brief_value(json{{"key_points", {{{"text", "x"}, {"at", at}}}}}, bound);
  EXPECT_TRUE(b.has_value());
  return b ? b->key_points.at(0).at_ms : std::nullopt;
}

TEST(BriefReader, TimesInEveryFormModelsWrite) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> ms;
  } cases[] = {
      {"01:02", 62'000},        {"1:02:03", 3'723'000},    {"[12:05]", 725'000},  {"(12:05)", 725'000},
      {"12:5", 725'000},        {"12:05.5", 725'500},      {"75:30", 4'530'000},  {"12.", 12'000},
      {"1:75:00", std::nullopt}, {"12:60", std::nullopt},  {"00:12:05,5", std::nullopt},
      {"1234567:00", std::nullopt}, {"12s", std::nullopt}, {"-1:00", std::nullopt}, {"10:00 PM", std::nullopt},
      {"2024-05-01T09:30:00Z", std::nullopt}, {"1:2:3:4", std::nullopt}, {"nan", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(time_of(c.text), c.ms) << c.text;
}

TEST(BriefReader, BareNumbersAreSecondsUnlessOnlyMillisecondsFitTheBound) {
  const Bound hour = 3'600'000;
  const struct {
    json at;
    Bound bound;
    std::optional<std::uint64_t> ms;
  } cases[] = {
      {90, hour, 90'000},          {90'000, hour, 90'000}, {5000, hour, 5000},
      {3600, hour, 3'600'000},     {5'000'000, hour, 3'600'000}, {"90", hour, 90'000},
      {90'000, std::nullopt, 90'000'000}, {-1, hour, std::nullopt}, {1.4, std::nullopt, 1400},
      // Far past any 64-bit count: clamped, never converted out of range.
      {1e300, std::nullopt, std::numeric_limits<std::uint64_t>::max()}, {1e300, hour, 3'600'000},
      {"1e300", std::nullopt, std::numeric_limits<std::uint64_t>::max()},
      {1e306, hour, 3'600'000},  // its milliseconds overflow a double
  };
  for (const auto& c : cases) EXPECT_EQ(time_of(c.at, c.bound), c.ms) << c.at.dump();

  const auto ms = [](json at_ms) {
    return read_value(json{{"decisions", {{{"text", "x"}, {"atMs", at_ms}, {"at", "1:00"}}}}}).decisions[0].at_ms;
  };
  EXPECT_EQ(ms(1234.6), 1235u);
  EXPECT_EQ(ms(-5), std::nullopt);  // and "at" is not consulted
  EXPECT_EQ(ms("01:00"), 60'000u);
}

TEST(BriefReader, FindsTheBriefInReplyText) {
  const std::string brief = kSmallBrief;
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {"Here it is:\n```json\n" + brief + "\n```\nThanks", "json fence"},
      {"\xEF\xBB\xBF  Here:\n```JSON\n" + brief + "\n```", "upper-case fence after a byte-order mark"},
      {"```" + brief + "```", "one-line fence"},
      {"```jsonc\n" + brief + "\n```", "fence with an info string"},
      {"```json\n{\"title\": oops}\n```\nBut really: " + brief + " done", "broken fence, then an object in prose"},
      {R"(Note {"unrelated": 1} then )" + brief, "first object is no brief"},
  };
  for (const auto& c : cases) {
    const auto b = parse_brief_text(c.text, std::nullopt);
    ASSERT_TRUE(b.has_value()) << c.why;
    EXPECT_EQ(b->title, "Launch moves") << c.why;
    EXPECT_EQ(b->key_points.at(0).at_ms, 62'000u) << c.why;
  }
  const auto braces = parse_brief_text(R"(x {"title": "a } b \" {", "tldr": "t"} y)", std::nullopt);
  ASSERT_TRUE(braces.has_value());
  EXPECT_EQ(braces->title, R"(a } b " {)");
}

TEST(BriefReader, ErrorsOfReplyTextAndValues) {
  const struct {
    std::string text;
    BriefReadError error;
  } cases[] = {
      {"No JSON here at all.", BriefReadError::NoSummary},
      {"An open { that never closes", BriefReadError::NoSummary},
      {"42", BriefReadError::NotAnObject},
      {R"("just words")", BriefReadError::NotAnObject},
      {"[1, 2]", BriefReadError::NotAnObject},
      {R"(Text {"unrelated": 1} only)", BriefReadError::Empty},
      {R"({"result": {"title": "hidden"}})", BriefReadError::Empty},
      {R"({"format": "Standup", "topics": ["a"]})", BriefReadError::Empty},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_brief_text(c.text, std::nullopt), std::unexpected(c.error)) << c.text;
  }
  EXPECT_EQ(message(BriefReadError::NotAnObject), "The summary was not a JSON object.");
  EXPECT_EQ(message(BriefReadError::NoSummary), "The reply held no summary.");
  EXPECT_EQ(message(BriefReadError::Empty), "The summary had no title, no TL;DR and no items.");
}

TEST(BriefReader, UnwrapsSixLevelsAndNoMore) {
  // Six steps: "brief", "parameters", "function", "arguments" holding JSON
  // text, that text, and an array whose first object is the brief.
  json value = json::array({7, json::parse(kSmallBrief)});
  value = json(value.dump());
  for (const char* wrapper : {"arguments", "function", "parameters", "brief"}) value = json{{wrapper, value}};
  EXPECT_EQ(read_value(value).title, "Launch moves");
  EXPECT_EQ(parse_brief_value(json{{"input", value}}, std::nullopt), std::unexpected(BriefReadError::NotAnObject));
  // A wrapper holding an array is passed over for the next one.
  EXPECT_EQ(read_value(json{{"brief", json::array()}, {"input", json::parse(kSmallBrief)}}).title, "Launch moves");
}

TEST(BriefReader, KeysInAnySpellingAndTheirPriority) {
  for (const char* key : {"Key Points", "key_points", "keyPoints", "KEYPOINTS"}) {
    EXPECT_EQ(read_value(json{{key, {"a"}}}).key_points.size(), 1u) << key;
  }
  EXPECT_EQ(read_value(json{{"headline", "H"}, {"title", "T"}}).title, "T");
  EXPECT_EQ(read_value(json{{"headline", "H"}, {"title", nullptr}}).title, "H");
  // Two spellings of one key: byte order decides ("keyPoints" < "key_points").
  EXPECT_EQ(read_value(json{{"key_points", {"second"}}, {"keyPoints", {"first"}}}).key_points[0].text, "first");
  // An action item's "text" wins over its "title".
  EXPECT_EQ(read_value(json{{"actions", {{{"title", "B"}, {"text", "A"}}}}}).action_items[0].text, "A");
}

TEST(BriefReader, ListsInEveryShapeWithTheirCaps) {
  EXPECT_EQ(read_value(json{{"key_points", "One point"}}).key_points, (std::vector<Point>{{"One point", {}}}));
  EXPECT_EQ(read_value(json{{"key_points", {{"items", {"a", "b"}}}}}).key_points.size(), 2u);
  EXPECT_EQ(read_value(json{{"decisions", {{"decisions", {"a", "b"}}, {"other", 1}}}}).decisions.size(), 2u);
  EXPECT_EQ(read_value(json{{"decisions", {{"text", "lone"}, {"at", "0:05"}}}}).decisions,
            (std::vector<Point>{{"lone", 5000}}));

  const auto many = [](int n, bool with_blank) {
    json list = json::array();
    if (with_blank) list.push_back("");
    for (int i = 0; i < n; ++i) list.push_back("item " + std::to_string(i));
    return list;
  };
  const Brief b = read_value(json{{"key_points", many(35, true)},
                                  {"decisions", many(25, false)},
                                  {"questions", many(25, false)},
                                  {"tasks", many(35, false)},
                                  {"sections", many(35, false)},
                                  {"people", many(45, false)}});
  EXPECT_EQ(b.key_points.size(), 30u);
  EXPECT_EQ(b.key_points.front().text, "item 0");  // the blank one did not count
  EXPECT_EQ(b.decisions.size(), 20u);
  EXPECT_EQ(b.open_questions.size(), 20u);
  EXPECT_EQ(b.action_items.size(), 30u);
  EXPECT_EQ(b.chapters.size(), 30u);
  EXPECT_EQ(b.people.size(), 40u);
}

TEST(BriefReader, PlaceholdersOwnersAndTexts) {
  const auto owner = [](const char* text) {
    return read_value(json{{"action_items", {{{"text", "Do"}, {"owner", text}}}}}).action_items[0].owner;
  };
  for (const char* absent : {"N/A", "TBD.", "(none)", "(None).", "not specified", "Not   specified", "[unknown]",
                             "\"Unknown\"", "'unknown'", "-", "No due date"}) {
    EXPECT_EQ(owner(absent), std::nullopt) << absent;
  }
  EXPECT_EQ(owner("None yet"), "None yet");
  EXPECT_EQ(owner("the sales team"), "the sales team");
  EXPECT_EQ(read_value(json{{"title", "None"}}).title, "None");

  const struct {
    json value;
    const char* title;
  } titles[] = {
      {"Ship it \u2014 then test", "Ship it, then test"},
      {"Q3\u2014Q4", "Q3-Q4"},
      {json::array({"Weekly", "sync"}), "Weekly sync"},
      {42, "42"},
      {"  two\n\tlines ", "two lines"},
  };
  for (const auto& t : titles) EXPECT_EQ(read_value(json{{"title", t.value}, {"tldr", "x"}}).title, t.title);
  EXPECT_EQ(read_value(json{{"title", true}, {"tldr", "x"}}).title, "");
}

TEST(BriefReader, ChaptersPeopleAndTopics) {
  const Brief b = read_value(json::parse(R"({
    "chapters": [{"summary": "Only a summary", "start": "2:00"}, {"title": "", "summary": ""}],
    "people": [{"speaker": "Speaker 2", "fact": "Leads QA", "kind": "Job Title", "at": 65},
               {"name": "Ilse", "fact": "Will send it", "kind": "Commitments"},
               {"fact": "Likes tea", "kind": "bio"}, {"fact": "Plays chess"}, "Runs marathons"],
    "topics": "a, b; #c, A"})"));
  EXPECT_EQ(b.chapters, (std::vector<Chapter>{{"Only a summary", 120'000, ""}}));
  ASSERT_EQ(b.people.size(), 5u);
  EXPECT_EQ(b.people[0], (PersonNote{std::nullopt, "Speaker 2", "Leads QA", FactKind::Role, 65'000, false}));
  EXPECT_EQ(b.people[1].kind, FactKind::Commitment);
  EXPECT_EQ(b.people[1].name, "Ilse");
  EXPECT_EQ(b.people[2].kind, FactKind::AboutSelf);
  EXPECT_EQ(b.people[3].kind, FactKind::AboutSelf);
  EXPECT_EQ(b.people[4].fact, "Runs marathons");
  EXPECT_EQ(b.topics, (std::vector<std::string>{"a", "b", "c"}));

  json fifteen = json::array();
  for (int i = 0; i < 15; ++i) fifteen.push_back({{"name", "topic " + std::to_string(i)}});
  const auto kept = read_value(json{{"title", "t"}, {"tags", fifteen}}).topics;
  ASSERT_EQ(kept.size(), 12u);
  EXPECT_EQ(kept.back(), "topic 11");
}

TEST(BriefReader, DeepNestingGivesAnErrorNotACrash) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  EXPECT_FALSE(parse_brief_text(deep, std::nullopt).has_value());
  const std::string title = R"({"title":)" + std::string(50'000, '[') + R"("x")" + std::string(50'000, ']') +
                            R"(,"tldr":"t"})";
  EXPECT_EQ(parse_brief_text(title, std::nullopt)->title, "");
}

}  // namespace brief_reader_test
}  // namespace qarn_agent::brain::schema
