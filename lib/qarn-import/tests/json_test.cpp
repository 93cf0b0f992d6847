#include <gtest/gtest.h>

#include <string>

#include "qarn_import/json.hpp"

namespace qarn_import::json {
namespace {

using Ms = std::optional<std::int64_t>;
using Label = std::optional<std::string>;

// The turns of a file that must read, with their times completed.
std::vector<TranscriptTurn> turns_of(std::string_view text) {
  auto parsed = parse_json_transcript(text);
  EXPECT_TRUE(parsed.has_value()) << text << " → " << parsed.error().text();
  return parsed ? parsed->turns : std::vector<TranscriptTurn>{};
}

TranscriptTurn only_turn(std::string_view text) {
  auto turns = turns_of(text);
  EXPECT_EQ(turns.size(), 1u) << text;
  return turns.empty() ? TranscriptTurn{} : turns[0];
}

TEST(JsonTranscript, ReadsTimesByKeyFamilyAndUnit) {
  struct Case {
    const char* json;
    std::int64_t start;
    std::int64_t end;  // after timing completion: a missing end is filled
  };
  const Case cases[] = {
      {R"({"segments":[{"start":0.0,"end":2.5,"text":"  Hello \n world ","speaker":"SPEAKER_00"}]})", 0, 2500},
      {R"({"transcription":[{"timestamps":{"from":"00:00:01,000","to":"00:00:03,500"},"offsets":{"from":1000,"to":3500},"text":" Hi"}]})",
       1000, 3500},
      {R"({"segments":[{"timestamps":{"from":"00:00:02,000","to":"00:00:04,000"},"text":"x"}]})", 2000, 4000},
      {R"({"segments":[{"start":"00:01:02.5","end":"00:01:03","text":"x"}]})", 62500, 63000},
      {R"({"segments":[{"start":"1.5","end":"2","text":"x"}]})", 1500, 2000},
      {R"({"segments":[{"offset":1.5,"duration":2,"text":"x"}]})", 1500, 3500},
      {R"({"segments":[{"startMs":10,"end-ms":20,"start_time":9,"text":"x"}]})", 10, 20},
      {R"({"segments":[{"start_s":1,"endSeconds":2,"text":"x"}]})", 1000, 2000},
      {R"({"segments":[{"duration_ms":700,"begin":100,"text":"x"}]})", 100, 800},
  };
  for (const auto& c : cases) {
    auto turn = only_turn(c.json);
    EXPECT_EQ(turn.start_ms, Ms(c.start)) << c.json;
    EXPECT_EQ(turn.end_ms, Ms(c.end)) << c.json;
  }
  auto first = only_turn(cases[0].json);
  EXPECT_EQ(first.text, "Hello world");
  EXPECT_EQ(first.speaker, Label("SPEAKER_00"));
  EXPECT_EQ(only_turn(cases[1].json).text, "Hi");
}

TEST(JsonTranscript, OneFractionAnywhereMakesTheFamilySeconds) {
  auto whole = turns_of(R"({"segments":[{"start":0,"end":2500,"text":"a"},{"start":2500,"end":5000,"text":"b"}]})");
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(whole[0].end_ms, Ms(2500));
  EXPECT_EQ(whole[1].start_ms, Ms(2500));
  EXPECT_EQ(whole[1].end_ms, Ms(5000));

  auto seconds = turns_of(R"({"segments":[{"start":0,"end":2500,"text":"a"},{"start":2500,"end":5000.0,"text":"b"}]})");
  ASSERT_EQ(seconds.size(), 2u);
  EXPECT_EQ(seconds[0].end_ms, Ms(2'500'000));
  EXPECT_EQ(seconds[1].start_ms, Ms(2'500'000));
  EXPECT_EQ(seconds[1].end_ms, Ms(5'000'000));

  // An element without text still marks its family.
  auto marked = only_turn(R"([7,{"start":1.5},{"start":" 2.5 ","text":"  "},{"start":1,"end":2,"text":"x"}])");
  EXPECT_EQ(marked.start_ms, Ms(1000));
  EXPECT_EQ(marked.end_ms, Ms(2000));
}

TEST(JsonTranscript, TimesThatDoNotPairOrConvertAreDropped) {
  // Different units are different sources: no pair, so the end is estimated.
  auto mixed = generic_turns({[] {
    Item item;
    item.text = "x";
    for (auto [key, value] : {std::pair{"start_ms", Scalar{std::int64_t{1200}}}, {"end_s", Scalar{std::int64_t{3}}}}) {
      auto k = time_key(key);
      item.times.push_back({k->first, k->second, value});
    }
    return item;
  }()});
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(mixed[0].start_ms, Ms(1200));
  EXPECT_EQ(mixed[0].end_ms, std::nullopt);

  struct Case {
    Scalar value;
    Unit unit;
    bool fractional;
    Ms ms;
  };
  const Case cases[] = {
      {Scalar{std::int64_t{5}}, Unit::Unstated, false, 5},
      {Scalar{std::int64_t{-1}}, Unit::Unstated, false, std::nullopt},
      {Scalar{std::int64_t{1'700'000'000'000}}, Unit::Unstated, false, std::nullopt},
      {Scalar{std::int64_t{99'999'999'999}}, Unit::Milliseconds, false, 99'999'999'999},
      {Scalar{std::int64_t{1000}}, Unit::Clock, false, std::nullopt},
      {Scalar{std::string("00:00:01,500")}, Unit::Clock, false, 1500},
      {Scalar{std::string(" 2.5e3 ")}, Unit::Milliseconds, false, 2500},
      {Scalar{std::string("abc")}, Unit::Seconds, true, std::nullopt},
      {Scalar{std::string("inf")}, Unit::Seconds, true, std::nullopt},
      {Scalar{0.0005}, Unit::Seconds, true, 1},  // halves away from zero
      {Scalar{Other{}}, Unit::Seconds, true, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(time_ms(c.value, c.unit, c.fractional), c.ms);

  auto backwards = only_turn(R"([{"start":5,"end":4,"text":"x"}])");
  EXPECT_EQ(backwards.start_ms, Ms(5));
  EXPECT_EQ(only_turn(R"([{"start":-1,"text":"x"}])").start_ms, Ms(0));  // estimated, not read
}

TEST(JsonTranscript, KeysFoldAsTheirFamilyAsks) {
  auto key = [](std::string_view k) { return time_key(k); };
  EXPECT_EQ(key("start_ms"), key("startMs"));
  EXPECT_EQ(key("start-ms")->first, (Source{"start", 0, Unit::Milliseconds}));
  EXPECT_EQ(key("end_time")->first, (Source{"time", 3, Unit::Unstated}));
  EXPECT_EQ(key("end_time")->second, Role::End);
  EXPECT_EQ(key("start_s")->first, (Source{"start", 0, Unit::Seconds}));
  EXPECT_EQ(key("startSeconds")->first, (Source{"start", 0, Unit::Seconds}));
  EXPECT_EQ(key("duration_ms")->first, (Source{"offset", 0, Unit::Milliseconds}));
  EXPECT_EQ(key("duration_ms")->second, Role::Duration);
  EXPECT_EQ(key("_s"), std::nullopt);
  EXPECT_EQ(key("timestamp"), std::nullopt);
}

TEST(JsonTranscript, PicksSpeakerAndTextByRank) {
  struct Case {
    const char* json;
    Label speaker;
    const char* text;
  };
  const Case cases[] = {
      {R"([{"speaker":2,"name":"Ann","text":"x"}])", "Ann", "x"},
      {R"([{"speaker":2,"text":"x"}])", "Speaker 2", "x"},
      {R"([{"speaker":3.0,"text":"x"}])", "Speaker 3", "x"},
      {R"([{"speaker":-1,"text":"x"}])", std::nullopt, "x"},
      {R"([{"speaker":1.5,"text":"x"}])", std::nullopt, "x"},
      {R"([{"Speaker_Name":"Bo","text":"x"}])", "Bo", "x"},
      {R"([{"speaker-name":"Bo","text":"x"}])", std::nullopt, "x"},
      {R"([{"transcript":"b","text":"a"}])", std::nullopt, "a"},
      {R"([{"text":7,"caption":"c"}])", std::nullopt, "c"},
  };
  for (const auto& c : cases) {
    auto turn = only_turn(c.json);
    EXPECT_EQ(turn.speaker, c.speaker) << c.json;
    EXPECT_EQ(turn.text, c.text) << c.json;
  }
}

TEST(JsonTranscript, ChoosesTheFirstListThatYieldsATurn) {
  struct Case {
    const char* json;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {R"([{"text":"a"},{"text":"b"}])", {"a", "b"}},
      {R"({"utterances":[],"segments":[{"text":"x"}]})", {"x"}},
      {R"({"results":{"utterances":[{"text":"u"}]},"segments":[{"text":"s"}]})", {"s"}},
      {R"({"segments":[{"text":"  "},{"text":7}],"results":[{"text":"r"}]})", {"r"}},
      {"\xEF\xBB\xBF{\"segments\":[{\"text\":\"bom\"}]}", {"bom"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    for (const auto& t : turns_of(c.json)) texts.push_back(t.text);
    EXPECT_EQ(texts, c.texts) << c.json;
  }
  auto parsed = parse_json_transcript(R"([{"text":"a"}])");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->format, Format::Json);
  EXPECT_FALSE(parsed->timed);
}

TEST(JsonTranscript, RefusesWhatIsNotATranscript) {
  struct Case {
    std::string json;
    ParseError error;
  };
  std::string deep(127, '[');
  deep += std::string(127, ']');
  std::string too_deep(200, '[');
  too_deep += std::string(200, ']');
  const Case cases[] = {
      {R"({"transcript":"plain text"})", ParseError::empty()},
      {R"({"data":{"segments":[{"text":"x"}]}})", ParseError::empty()},
      {"42", ParseError::empty()},
      {R"([{"Text":"x"}])", ParseError::empty()},
      {deep, ParseError::empty()},
      {R"({"segments":[]} x)", ParseError::json("line 1, column 17")},
      {"{\"segments\":\n  [{\"text\": \"a\",}]}", ParseError::json("line 2, column 17")},
      {"{\"segments\":[", ParseError::json("line 1, column 13")},
      {"", ParseError::json("line 1, column 0")},
      {R"({"a":"\q"})", ParseError::json("line 1, column 8")},
      {too_deep, ParseError::json("line 1, column 128")},
      {R"({"a":[1,2,{"b":[[[[)" + std::string(130, '[') + "}", ParseError::json("line 1, column 140")},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json_transcript(c.json);
    ASSERT_FALSE(parsed.has_value()) << c.json;
    EXPECT_EQ(parsed.error(), c.error) << c.json << " → " << parsed.error().text();
  }
}

TEST(JsonTranscript, ResolvesEscapesAndKeepsNumbersApart) {
  auto turn = only_turn(R"([{"te\u0078t":"caf\u00e9 \ud83d\ude00 \ud800 \"q\"","speaker":18446744073709551616}])");
  EXPECT_EQ(turn.text, "café 😀 \xEF\xBF\xBD \"q\"");
  EXPECT_EQ(turn.speaker, std::nullopt);  // a whole number beyond 64 bits is no id
  EXPECT_EQ(only_turn(R"([{"start":1e400,"text":"x"}])").start_ms, Ms(0));
}

TEST(JsonTranscript, CollapsesUnicodeWhiteSpace) {
  EXPECT_EQ(collapse("\xC2\xA0 a\t\n b\xE3\x80\x80"), "a b");
  EXPECT_EQ(collapse(" \n "), "");
}

}  // namespace
}  // namespace qarn_import::json
