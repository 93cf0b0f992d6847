// The plan as the front end reads it, byte for byte, and the reading of the
// user's overrides.
#include <gtest/gtest.h>

#include "importer_plan_support.hpp"
#include "qarn_core/importer/plan_json.hpp"

namespace qarn_core::importer::pair {
namespace plan_json_test {

using namespace testing;

std::vector<scan::Item> fixed_items() {
  Note note;
  note.title = "Sync";
  note.when = utc(kMarch5Ms + 10 * kHourMs);
  note.links.transcript = "Sync";
  Transcript t = transcript_of(Format::Srt, 2);
  t.when = local(2024, 3, 5, 11, 0, 0);
  return {plan_item("0000000000000001", "/x/2024-03-05 Voice Memo.m4a", scan::Audio{"m4a"}),
          plan_item("0000000000000002", "/x/n.md", note), plan_item("0000000000000003", "/x/Sync.srt", t),
          plan_item("0000000000000004", "/x/q.json", scan::NotAMeeting{"no meeting cue"})};
}

TEST(ImporterPlanJson, WritesEveryKeyInOrder) {
  auto items = fixed_items();
  items[0].audio = {items[0].path};
  const std::string expected =
      R"({"groups":[{"key":"m-0000000000000002","title":"Sync","started":{"precision":"exact","utcMs":1709632800000,"local":null,"date":"2024-03-05"},)"
      R"("durationMs":1900,"note":"0000000000000002","transcript":"0000000000000003","recording":null,"audioItems":[],"audio":[],"segment":null,)"
      R"("kind":"imported:notes+transcript","receipt":"Imported notes and transcript","paired":true},)"
      R"({"key":"m-0000000000000001","title":"Imported meeting","started":null,"durationMs":null,"note":null,"transcript":null,"recording":null,)"
      R"("audioItems":["0000000000000001"],"audio":["/x/2024-03-05 Voice Memo.m4a"],"segment":null,"kind":"imported:audio","receipt":"Imported recording","paired":false}],)"
      R"("unpaired":["0000000000000001"],"conflicts":[],"skipped":[{"itemId":"0000000000000004","reason":"not_a_meeting","sameAs":null}],)"
      R"("items":[{"id":"0000000000000001","path":"/x/2024-03-05 Voice Memo.m4a","source":null,"role":"audio","format":null,"title":null,)"
      R"("when":null,"durationMs":null,"lastTurnEndMs":null,"turns":0,"segment":null,"pellam":false,"hasTranscript":false,)"
      R"("audio":["/x/2024-03-05 Voice Memo.m4a"],"problem":null},)"
      R"({"id":"0000000000000002","path":"/x/n.md","source":null,"role":"note","format":null,"title":"Sync",)"
      R"("when":{"precision":"exact","utcMs":1709632800000,"local":null,"date":"2024-03-05"},"durationMs":null,"lastTurnEndMs":null,)"
      R"("turns":0,"segment":null,"pellam":false,"hasTranscript":false,"audio":[],"problem":null},)"
      R"({"id":"0000000000000003","path":"/x/Sync.srt","source":null,"role":"transcript","format":"srt","title":"Sync",)"
      R"("when":{"precision":"local","utcMs":null,"local":"2024-03-05T11:00:00","date":"2024-03-05"},"durationMs":null,"lastTurnEndMs":1900,)"
      R"("turns":2,"segment":null,"pellam":false,"hasTranscript":true,"audio":[],"problem":null},)"
      R"({"id":"0000000000000004","path":"/x/q.json","source":null,"role":"not_a_meeting","format":null,"title":"q",)"
      R"("when":null,"durationMs":null,"lastTurnEndMs":null,"turns":0,"segment":null,"pellam":false,"hasTranscript":false,)"
      R"("audio":[],"problem":"no meeting cue"}]})";
  const std::string first = plan_json(plan(items));
  EXPECT_EQ(first, expected);
  EXPECT_EQ(plan_json(plan(items)), first);
}

TEST(ImporterPlanJson, ReadsOverridesOrRefusesTheWholeList) {
  const auto read = read_overrides(
      R"([{"op":"move","itemId":"a"},{"op":"move","itemId":"a","toKey":null},{"op":"move","itemId":"b","toKey":"m-c"},)"
      R"({"op":"skip","itemId":"c","note":1},{"op":"unskip","itemId":"d"}])");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, (std::vector<Override>{{Override::Op::Move, "a", std::nullopt},
                                          {Override::Op::Move, "a", std::nullopt},
                                          {Override::Op::Move, "b", "m-c"},
                                          {Override::Op::Skip, "c", std::nullopt},
                                          {Override::Op::Unskip, "d", std::nullopt}}));
  const std::pair<const char*, const char*> refused[] = {
      {R"([{"op":"skip","itemId":"a"},{"op":"merge","itemId":"b"}])", R"(override 2 is refused: unknown op "merge")"},
      {R"([{"op":"Move","itemId":"b"}])", R"(override 1 is refused: unknown op "Move")"},
      {R"([{"op":"skip","itemId":"a"},null])", "override 2 is refused: it is not an object"},
      {R"([3])", "override 1 is refused: it is not an object"},
      {R"([{"itemId":"a"}])", R"(override 1 is refused: it has no "op")"},
      {R"([{"op":"skip"}])", R"(override 1 is refused: it has no "itemId")"},
      {R"([{"op":"skip","itemId":7}])", R"(override 1 is refused: "itemId" is not text)"},
      {R"([{"op":"move","itemId":"a","toKey":7}])", R"(override 1 is refused: "toKey" is neither text nor null)"},
      {R"([{"op":"skip","itemId":"a","itemId":"b"}])", R"(the overrides name the key "itemId" twice)"},
      {R"({"op":"skip","itemId":"a"})", "the overrides are not a list"},
      {R"([{"op":"skip","itemId":"a"}] x)", "the overrides are not valid JSON"},
  };
  for (const auto& [text, error] : refused) {
    const auto result = read_overrides(text);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error(), error) << text;
  }
}

}  // namespace plan_json_test
}  // namespace qarn_core::importer::pair
