// The import plan's records: starts and their way back, days, link names
// and ids, and what a scanned item's summary says.
#include <gtest/gtest.h>

#include "importer_plan_support.hpp"

namespace qarn_core::importer::pair {
namespace plan_records_test {

using namespace testing;

TEST(ImporterPlanRecords, StartsWriteTheirTextsAndReadBack) {
  const Started exact = Started::from_when(utc(kMarch5Ms + 10 * kHourMs));
  EXPECT_EQ(exact, (Started{Precision::Exact, kMarch5Ms + 10 * kHourMs, std::nullopt, "2024-03-05"}));
  const Started wall = Started::from_when(local(2024, 3, 5, 14, 7, 9));
  EXPECT_EQ(wall, (Started{Precision::Local, std::nullopt, "2024-03-05T14:07:09", "2024-03-05"}));
  const Started only_day = Started::from_when(day(2024, 3, 5));
  EXPECT_EQ(only_day, (Started{Precision::Day, std::nullopt, std::nullopt, "2024-03-05"}));
  for (const When& when : {utc(kMarch5Ms), local(2024, 3, 5, 14, 7, 9), day(2024, 3, 5)})
    EXPECT_EQ(Started::from_when(when).when(), when);

  // A day sorts as 09:00 of it, among that day's local starts.
  const auto at = [](unsigned h, unsigned m) { return *Started::from_when(local(2024, 3, 5, h, m, 0)).sort_ms(); };
  EXPECT_EQ(*only_day.sort_ms(), at(0, 0) + 32'400'000);
  EXPECT_GT(*only_day.sort_ms(), at(8, 59));
  EXPECT_LT(*only_day.sort_ms(), at(9, 1));

  for (const Started& broken : {Started{Precision::Local, std::nullopt, "2024-03-05 14:07:09", "2024-03-05"},
                                Started{Precision::Local, std::nullopt, "2024-03-05T25:00:00", "2024-03-05"},
                                Started{Precision::Local, std::nullopt, "2024-03-05T14:07", "2024-03-05"},
                                Started{Precision::Exact, std::nullopt, std::nullopt, "2024-03-05"},
                                Started{Precision::Day, std::nullopt, std::nullopt, "2024-02-30"}}) {
    EXPECT_EQ(broken.when(), std::nullopt) << broken.local.value_or(broken.date);
    EXPECT_EQ(broken.sort_ms(), std::nullopt);
  }
}

TEST(ImporterPlanRecords, ReadsDaysStrictly) {
  EXPECT_EQ(parse_day("+2024-03-05"), qarn_import::Date::make(2024, 3, 5));
  EXPECT_EQ(parse_day(" 2024-3-5 "), qarn_import::Date::make(2024, 3, 5));
  for (const char* bad : {"2024-03-05-1", "2024--05", "1999-03-05", "2024-03", "-2024-03-05", "2024-03-05x",
                          "4294967296-01-01", "2024-02-30"})
    EXPECT_EQ(parse_day(bad), std::nullopt) << bad;
}

TEST(ImporterPlanRecords, LinkNamesBasesAndIds) {
  EXPECT_EQ(link_name(plan_item("a", "/x/notes.final.md", Note{})), "notes.final");
  EXPECT_EQ(link_name(plan_item("a", "/x/.hidden", Note{})), ".hidden");
  EXPECT_EQ(link_name(recording_folder("a", "/x/Team call 2024", scan::Bundle::Meetily, {})), "Team call 2024");
  auto pair = audio_file("a", "/x/call.m4a");
  pair.bundle = scan::Bundle::AudioPair;
  pair.source = "/x/Weekly.vtt";
  EXPECT_EQ(link_name(pair), "Weekly");

  EXPECT_EQ(link_base("meetings/2024/Weekly sync.MD"), "Weekly sync");
  EXPECT_EQ(link_base("a\\b\\ Sync "), "Sync");
  EXPECT_EQ(link_base(".md"), "");

  EXPECT_TRUE(same_id(" ABC123 ", "abc123"));
  EXPECT_FALSE(same_id("", ""));
  EXPECT_FALSE(same_id(std::nullopt, "abc"));
  EXPECT_FALSE(same_id("abc", "abcd"));
}

TEST(ImporterPlanRecords, SummarizesEachKindOfItem) {
  Transcript stated = transcript_of(Format::Srt, 0);
  stated.title = "Recording 3";  // a stated title is kept, generic or not
  stated.turns = {{"Ana", 0, std::nullopt, "a"}, {"Bo", 5000, 9000, "b"}, {"Cy", std::nullopt, std::nullopt, "c"}};
  const PlanItem transcript = summarize(plan_item("t", "/x/call.srt", stated));
  EXPECT_EQ(transcript.role, ItemRole::Transcript);
  EXPECT_EQ(transcript.format, Format::Srt);
  EXPECT_EQ(transcript.title, "Recording 3");
  EXPECT_EQ(transcript.last_turn_end_ms, 9000);
  EXPECT_EQ(transcript.turns, 3u);

  EXPECT_EQ(summarize(plan_item("t", "/x/untimed.srt", Transcript{{{"Ana", std::nullopt, std::nullopt, "a"}}}))
                .last_turn_end_ms,
            std::nullopt);

  Note note;
  note.transcript = transcript_of(Format::Markdown, 3);
  note.segment = Segment{600000, 1800000};
  note.when = day(2024, 3, 5);
  const PlanItem with_turns = summarize(plan_item("n", "/x/2024-03-05 Sync.md", note));
  EXPECT_EQ(with_turns.role, ItemRole::Note);
  EXPECT_EQ(with_turns.format, std::nullopt);
  EXPECT_EQ(with_turns.turns, 3u);
  EXPECT_TRUE(with_turns.has_transcript);
  EXPECT_EQ(with_turns.segment, (Segment{600000, 1800000}));
  EXPECT_EQ(with_turns.title, "Sync");
  EXPECT_EQ(with_turns.when->precision, Precision::Day);

  EXPECT_EQ(summarize(audio_file("a", "/x/2024-03-05 Weekly sync (Transcript).m4a")).title, "Weekly sync");
  EXPECT_EQ(summarize(audio_file("a", "/x/Voice Memo 12.m4a")).title, std::nullopt);
  const PlanItem meetily = summarize(recording_folder("m", "/x/Team call", scan::Bundle::Meetily, transcript_of(Format::Meetily)));
  EXPECT_EQ(meetily.role, ItemRole::Meetily);
  EXPECT_EQ(meetily.audio, std::vector<std::filesystem::path>{"/x/Team call/audio.wav"});

  const PlanItem failed = summarize(plan_item("f", "/x/bad.srt", scan::Failed{"the file is not readable text"}));
  EXPECT_EQ(failed.role, ItemRole::Failed);
  EXPECT_EQ(failed.problem, "the file is not readable text");
  auto folder_failed = plan_item("v", "/x/vibe", scan::NotAMeeting{"no meeting cue"});
  folder_failed.bundle = scan::Bundle::Vibe;
  EXPECT_EQ(summarize(folder_failed).role, ItemRole::NotAMeeting);
}

}  // namespace plan_records_test
}  // namespace qarn_core::importer::pair
