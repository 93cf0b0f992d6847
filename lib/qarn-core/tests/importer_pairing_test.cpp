// The pairing of notes with transcripts, recordings and audio, through the
// plan it makes from items built by hand.
#include <gtest/gtest.h>

#include "importer_plan_support.hpp"

namespace qarn_core::importer::pair {
namespace pairing_test {

using namespace testing;

const PlannedMeeting* meeting_keyed(const ImportPlan& plan, std::string_view key) {
  for (const auto& m : plan.groups)
    if (m.key == key) return &m;
  return nullptr;
}

Note linking(std::optional<std::string> transcript, std::optional<When> when = std::nullopt) {
  Note note;
  note.title = "Weekly sync";
  note.links.transcript = std::move(transcript);
  note.when = when;
  return note;
}

Transcript dated(Format format, When when) {
  Transcript t = transcript_of(format);
  t.when = when;
  return t;
}

TEST(ImporterPairing, LinkByFileNameIgnoresDatesAndCase) {
  const std::vector<scan::Item> items = {
      // The note reader keeps the target of «[[Weekly sync]]».
      plan_item("n1", "/x/notes.md", linking("Weekly sync", day(2024, 3, 5))),
      plan_item("t1", "/x/weekly SYNC.srt", dated(Format::Srt, day(2024, 3, 12))),
  };
  const ImportPlan plan = pair::plan(items);
  ASSERT_EQ(plan.groups.size(), 1u);
  EXPECT_EQ(plan.groups[0].note, "n1");
  EXPECT_EQ(plan.groups[0].transcript, "t1");
  EXPECT_TRUE(plan.groups[0].paired);
  EXPECT_TRUE(plan.conflicts.empty());
}

TEST(ImporterPairing, LinksByIdAndByTitleWithinADay) {
  Note by_id = linking(std::nullopt, day(2024, 3, 5));
  by_id.links.plaud_id = " AB12 ";
  Transcript plaud = dated(Format::Text, day(2024, 6, 1));
  plaud.links.plaud_id = "ab12";
  EXPECT_EQ(plan(std::vector{plan_item("n", "/x/a.md", by_id), plan_item("t", "/x/b.txt", plaud)}).groups.size(), 1u);

  struct Case {
    const char* name;
    std::optional<When> transcript_day;
    std::string link;
    bool pairs;
  };
  const Case cases[] = {
      {"next day", day(2024, 3, 6), "Weekly sync", true},
      {"no date", std::nullopt, "Weekly sync", true},
      {"two days", day(2024, 3, 7), "Weekly sync", false},
      {"generic link", day(2024, 3, 5), "Meeting notes", false},
  };
  for (const auto& c : cases) {
    Note note = linking(c.link, day(2024, 3, 5));
    note.title = "Other";
    Transcript t = transcript_of(Format::Vtt);
    t.title = c.name == std::string("generic link") ? "Meeting notes" : "Weekly Sync";
    t.when = c.transcript_day;
    const auto result = plan(std::vector{plan_item("n", "/x/a.md", note), plan_item("t", "/x/call.vtt", t)});
    EXPECT_EQ(result.groups.size(), c.pairs ? 1u : 2u) << c.name;
  }
}

TEST(ImporterPairing, TwoNotesOnOneTranscriptGiveSeveralNotes) {
  const std::vector<scan::Item> items = {
      plan_item("n1", "/x/a.md", linking("Weekly sync", day(2024, 3, 8))),
      plan_item("n2", "/x/b.md", linking("Weekly sync", day(2024, 3, 5))),
      plan_item("t1", "/x/Weekly sync.srt", dated(Format::Srt, day(2024, 3, 5))),
  };
  const ImportPlan plan = pair::plan(items);
  ASSERT_EQ(plan.conflicts.size(), 1u);
  EXPECT_EQ(plan.conflicts[0], (Conflict{ConflictReason::SeveralNotes, "t1", "n2", {"n2", "n1"}}));
  EXPECT_EQ(meeting_keyed(plan, "m-n2")->transcript, "t1");
  EXPECT_EQ(meeting_keyed(plan, "m-n1")->transcript, std::nullopt);
  EXPECT_EQ(plan.unpaired, std::vector<std::string>{"n1"});
}

TEST(ImporterPairing, RecordingAndTranscriptChoices) {
  // A Markdown transcript beats the folder's own; the folder is the recording.
  Note note;
  note.links.transcript = "Sync";
  note.links.vibe_id = "v1";
  Transcript vibe = transcript_of(Format::Vibe);
  vibe.links.vibe_id = "V1";
  {
    const ImportPlan plan = pair::plan(std::vector{
        plan_item("n", "/x/n.md", note), plan_item("md", "/x/Sync.md", transcript_of(Format::Markdown)),
        recording_folder("v", "/x/vibe", scan::Bundle::Vibe, vibe)});
    ASSERT_EQ(plan.groups.size(), 1u);
    EXPECT_EQ(plan.groups[0].transcript, "md");
    EXPECT_EQ(plan.groups[0].recording, "v");
    EXPECT_EQ(plan.groups[0].kind, MeetingKind::Vibe);
    EXPECT_EQ(plan.groups[0].receipt, "Imported notes and Vibe recording");
    EXPECT_TRUE(plan.conflicts.empty());
  }
  // An SRT loses to the Vibe file's own transcript and stands alone.
  const ImportPlan plan = pair::plan(std::vector{
      plan_item("n", "/x/n.md", note), plan_item("srt", "/x/Sync.srt", transcript_of(Format::Srt)),
      recording_folder("v", "/x/vibe", scan::Bundle::Vibe, vibe)});
  ASSERT_EQ(plan.groups.size(), 2u);
  EXPECT_EQ(meeting_keyed(plan, "m-n")->transcript, "v");
  EXPECT_EQ(meeting_keyed(plan, "m-n")->recording, "v");
  EXPECT_EQ(meeting_keyed(plan, "m-srt")->transcript, "srt");
  EXPECT_EQ(plan.conflicts, (std::vector<Conflict>{{ConflictReason::SeveralTranscripts, "n", "v", {"v", "srt"}}}));
}

TEST(ImporterPairing, DuplicatesSupersededAndUnusableItems) {
  auto first = plan_item("a", "/x/a.srt", transcript_of(Format::Srt));
  auto second = plan_item("b", "/x/b.srt", transcript_of(Format::Srt));
  auto bundle = audio_file("c", "/x/c.m4a");
  bundle.bundle = scan::Bundle::AudioPair;
  bundle.parsed = transcript_of(Format::Vtt);
  first.hash = second.hash = bundle.hash = std::string(64, 'e');
  Note gone;
  gone.superseded = true;
  gone.links.transcript = "old";
  const ImportPlan plan = pair::plan(std::vector{
      first, second, bundle, plan_item("f", "/x/f.srt", scan::Failed{"the file is not readable text"}),
      plan_item("g", "/x/gone.md", gone), plan_item("o", "/x/old.txt", transcript_of(Format::Text)),
      plan_item("q", "/x/q.json", scan::NotAMeeting{"no meeting cue"})});
  EXPECT_EQ(plan.skipped, (std::vector<Skipped>{{"a", SkipReason::DuplicateContent, "c"},
                                                {"b", SkipReason::DuplicateContent, "c"},
                                                {"f", SkipReason::Failed, std::nullopt},
                                                {"g", SkipReason::Superseded, std::nullopt},
                                                {"o", SkipReason::Superseded, std::nullopt},
                                                {"q", SkipReason::NotAMeeting, std::nullopt}}));
  ASSERT_EQ(plan.groups.size(), 1u);
  EXPECT_EQ(plan.groups[0].transcript, "c");
  EXPECT_EQ(plan.groups[0].receipt, "Imported transcript and audio");
  EXPECT_EQ(plan.unpaired, std::vector<std::string>{"c"});
}

TEST(ImporterPairing, SegmentNotesShareTheirLongRecording) {
  Note first = linking("Long call", utc(kMarch5Ms + 10 * kHourMs));
  first.segment = Segment{600000, 1800000};
  Note second = first;
  second.segment = Segment{1800000, 2400000};
  Transcript untimed = transcript_of(Format::Srt);
  const ImportPlan plan = pair::plan(std::vector{plan_item("s1", "/x/a.md", first), plan_item("s2", "/x/b.md", second),
                                                 plan_item("t", "/x/Long call.srt", untimed)});
  EXPECT_EQ(plan.skipped, (std::vector<Skipped>{{"t", SkipReason::SegmentParent, std::nullopt}}));
  ASSERT_EQ(plan.groups.size(), 2u);
  const PlannedMeeting& m = plan.groups[0];
  EXPECT_EQ(m.key, "m-s1");
  EXPECT_EQ(m.transcript, "t");
  EXPECT_EQ(m.started, Started::from_when(utc(kMarch5Ms + 10 * kHourMs + 600000)));
  EXPECT_EQ(m.started->utc_ms, kMarch5Ms + 10 * kHourMs + 600000);
  EXPECT_EQ(m.duration_ms, 1200000);
  EXPECT_EQ(m.segment, (Segment{600000, 1800000}));
  EXPECT_EQ(m.receipt, "Imported notes and transcript, part of a longer recording");
  EXPECT_EQ(plan.groups[1].transcript, "t");

  // Alone, the note is no part of anything.
  first.duration_ms = 3'000'000;
  const ImportPlan alone = pair::plan(std::vector{plan_item("s1", "/x/a.md", first)});
  EXPECT_EQ(alone.groups[0].segment, std::nullopt);
  EXPECT_EQ(alone.groups[0].started->utc_ms, kMarch5Ms + 10 * kHourMs);
  EXPECT_EQ(alone.groups[0].duration_ms, 3'000'000);
  EXPECT_EQ(alone.groups[0].receipt, "Imported notes");
}

TEST(ImporterPairing, PairsBySimilarTitlesOnNeighbouringDays) {
  for (const auto& [when, pairs] : std::vector<std::pair<std::optional<When>, bool>>{
           {day(2024, 3, 6), true}, {day(2024, 3, 7), false}, {std::nullopt, false}}) {
    Note note;
    note.title = "Q3 Planning";
    note.when = day(2024, 3, 5);
    Transcript t = transcript_of(Format::Text);
    t.title = "Planning for Q3";
    t.when = when;
    const ImportPlan plan = pair::plan(std::vector{plan_item("n", "/x/n.md", note), plan_item("t", "/x/t.txt", t)});
    EXPECT_EQ(plan.groups.size(), pairs ? 1u : 2u);
  }
}

TEST(ImporterPairing, TranscriptJoinsTheVibeRecordingItNames) {
  Transcript vibe = transcript_of(Format::Vibe);
  vibe.links.vibe_id = "REC-7";
  for (const auto& [format, transcript, conflicts] :
       std::vector<std::tuple<Format, std::string, std::size_t>>{{Format::Markdown, "md", 0}, {Format::Text, "v", 1}}) {
    Transcript named = transcript_of(format);
    named.links.vibe_id = " rec-7";
    const ImportPlan plan = pair::plan(
        std::vector{plan_item("md", "/x/t.md", named), recording_folder("v", "/x/vibe", scan::Bundle::Vibe, vibe)});
    const PlannedMeeting* joined = meeting_keyed(plan, "m-" + transcript);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->transcript, transcript);
    EXPECT_EQ(joined->recording, "v");
    ASSERT_EQ(plan.conflicts.size(), conflicts);
    if (conflicts) {
      EXPECT_EQ(plan.conflicts[0], (Conflict{ConflictReason::SeveralTranscripts, "v", "v", {"v", "md"}}));
      EXPECT_EQ(plan.groups.size(), 2u);
    }
  }
}

}  // namespace pairing_test
}  // namespace qarn_core::importer::pair
