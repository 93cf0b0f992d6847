#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "corvane/views/dto.hpp"
#include "qarn_core/runtime/in_progress.hpp"
#include "qarn_core/text/unicode.hpp"

namespace corvane::dto {
namespace {

using qarn_core::repo::Source;
using qarn_core::repo::Status;
using qarn_core::repo::TrackKind;

qarn_core::repo::MeetingSummary list_row(Status status, std::optional<std::int64_t> duration) {
  return {.id = "M", .started_at = 10'000, .duration_ms = duration, .source = Source::phone, .status = status};
}

TEST(MeetingRow, DurationIsStoredOrRunningTimeOfARecording) {
  EXPECT_EQ(MeetingSummary::from_row(list_row(Status::ready, 1234), {}, 50'000).duration_ms, 1234);
  EXPECT_EQ(MeetingSummary::from_row(list_row(Status::recording, std::nullopt), {}, 50'000).duration_ms, 40'000);
  EXPECT_EQ(MeetingSummary::from_row(list_row(Status::recording, std::nullopt), {}, 5'000).duration_ms, 0);
  EXPECT_EQ(MeetingSummary::from_row(list_row(Status::ready, std::nullopt), {}, 50'000).duration_ms, 0);
  auto row = MeetingSummary::from_row(list_row(Status::processing, 1), {}, 0);
  EXPECT_EQ(row.source, "other");
  EXPECT_EQ(row.status, "processing");
}

// The row says that its processing waits for room for as long as the
// pipeline holds the meeting's room mark, whatever the id's case.
TEST(MeetingRow, WaitsForRoomWhileTheMeetingsRoomMarkIsHeld) {
  const auto row = [] { return MeetingSummary::from_row(list_row(Status::processing, 1), {}, 0); };
  EXPECT_FALSE(row().waits_for_room);
  {
    auto mark = qarn_core::InProgress::room_wait("m");
    EXPECT_THAT(to_json(std::vector{row()}), ::testing::HasSubstr(R"("waitsForRoom":true)"));
  }
  EXPECT_FALSE(row().waits_for_room);
}

TEST(MeetingRow, StripListsEachSpeakerOnceInOrderOfFirstTurn) {
  std::vector<qarn_core::repo::Turn> turns = {
      {"a", TrackKind::Mic, "you", -5, 100, "x"},
      {"b", TrackKind::System, std::nullopt, 100, 200, "y"},
      {"c", TrackKind::Mic, "you", 200, 300, "z"},
      {"d", TrackKind::System, "sys:3", 300, 400, "w"},
      {"e", TrackKind::System, std::nullopt, 400, 500, "v"},
  };
  std::vector<SpeakerRef> speakers;
  auto refs = strip(turns, speakers);
  EXPECT_THAT(refs, ::testing::ElementsAre(TurnRef{"you", 0, 100}, TurnRef{"unknown", 100, 200},
                                           TurnRef{"you", 200, 300}, TurnRef{"sys:3", 300, 400},
                                           TurnRef{"unknown", 400, 500}));
  EXPECT_THAT(speakers, ::testing::ElementsAre(SpeakerRef{"you", "You", 0}, SpeakerRef{"unknown", "Unknown"},
                                               SpeakerRef{"sys:3", "sys:3"}));
  EXPECT_EQ(to_json(speakers[1]), R"({"key":"unknown","name":"Unknown","colorIdx":null})");
  EXPECT_EQ(to_json(SpeakerRef::for_key("others")), R"({"key":"others","name":"Others","colorIdx":1})");
}

TEST(OneLine, TakesTheFirstParagraphOrListItemWithoutMarkup) {
  struct Case {
    std::string markdown;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"# Summary\n\nWe agreed on **the plan** and [the doc](https://x.test/a)\r\nfor Monday.\n\nLater part.",
       "We agreed on the plan and the doc for Monday."},
      {"- [x] Ship it\n- Other", "Ship it"},
      {"* [ ] [x] Both marks", "Both marks"},
      {"12. First step\n13. Second", "First step"},
      {"3) Item", "Item"},
      {"Intro paragraph.\n- a list item", "Intro paragraph."},
      {"> quoted `code` line", "quoted code line"},
      {"keep snake_case but not _emphasis_ or __this__", "keep snake_case but not emphasis or this"},
      {"été_ок [not a link] [x](y", "été_ок [not a link] [x](y"},
      {"# Only\n---\n| a | b |\n```\n", std::nullopt},
      {"", std::nullopt},
      {"  \n\n**  **", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(one_line(c.markdown), c.expected) << c.markdown;
}

TEST(OneLine, ShortensALongParagraphAtAWordBoundary) {
  std::string paragraph;
  while (qarn_core::char_count(paragraph) < 500) paragraph += "wörds, ";
  auto line = one_line(paragraph);
  ASSERT_TRUE(line);
  ASSERT_TRUE(line->ends_with("…"));
  auto body = line->substr(0, line->size() - std::string("…").size());
  EXPECT_LE(qarn_core::char_count(body), 220u);
  EXPECT_TRUE(body.ends_with("wörds")) << body;

  std::string exact(220, 'a');
  EXPECT_EQ(one_line(exact), exact);
  EXPECT_EQ(one_line(exact + "b"), exact + "…");
}

// The page's words are written without the JSON library's values; what it
// reads back must be what those values would have said, for any text.
TEST(MeetingDetailJson, WordsReadBackAsWrittenWhateverTheirText) {
  MeetingDetail detail;
  detail.meeting.id = "M";
  detail.meeting.title = "\"words\":null";
  detail.words = {
      {.track_kind = "mic", .idx = 0, .start_ms = 0, .end_ms = 120, .text = "plain", .conf = 0.9f, .speaker_key = "mic:0"},
      {.track_kind = "sys", .idx = 1, .start_ms = 120, .end_ms = 5'000'000'000, .text = "say \"hi\"\\ \n\t\x01 Zürich 東京"},
      {.track_kind = "mic", .idx = 2, .start_ms = 7, .end_ms = 9, .text = "bad \xff\xfe byte", .conf = 1.0f},
      {.track_kind = "mic", .idx = 3, .start_ms = 9, .end_ms = 10, .text = "tiny", .conf = 0.00001f},
  };
  detail.turns = {{.id = "T", .track_kind = "mic", .start_ms = 0, .end_ms = 120, .text = "plain"}};
  const auto page = nlohmann::json::parse(to_json(detail));
  const auto word = [](std::string kind, int idx, std::int64_t start, std::int64_t end, std::string text,
                       nlohmann::json conf, nlohmann::json speaker) {
    return nlohmann::json{{"trackKind", kind}, {"idx", idx},   {"startMs", start},      {"endMs", end},
                          {"text", text},      {"conf", conf}, {"speakerKey", speaker}};
  };
  EXPECT_EQ(page["words"],
            nlohmann::json::array({word("mic", 0, 0, 120, "plain", 0.9, "mic:0"),
                                   word("sys", 1, 120, 5'000'000'000, "say \"hi\"\\ \n\t\x01 Zürich 東京", nullptr, nullptr),
                                   word("mic", 2, 7, 9, "bad \uFFFD\uFFFD byte", 1.0, nullptr),
                                   word("mic", 3, 9, 10, "tiny", 0.00001, nullptr)}));
  EXPECT_EQ(page["meeting"]["title"], "\"words\":null");
  EXPECT_EQ(page["turns"][0]["text"], "plain");
}

}  // namespace
}  // namespace corvane::dto
