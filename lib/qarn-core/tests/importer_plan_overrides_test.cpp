// The user's changes to a plan, meetings rebuilt from their items, and
// transcripts cut to a segment.
#include <gtest/gtest.h>

#include "importer_plan_support.hpp"

namespace qarn_core::importer::pair {
namespace plan_overrides_test {

using namespace testing;
using Op = Override::Op;

std::vector<std::string> keys_of(const ImportPlan& plan) {
  std::vector<std::string> keys;
  for (const auto& m : plan.groups) keys.push_back(m.key);
  return keys;
}

const PlannedMeeting& keyed(const ImportPlan& plan, std::string_view key) {
  for (const auto& m : plan.groups)
    if (m.key == key) return m;
  ADD_FAILURE() << "no meeting " << key;
  return plan.groups.front();
}

TEST(ImporterPlanOverrides, SkipThenUnskipNumbersTheKey) {
  const ImportPlan plan = pair::plan(std::vector{audio_file("a", "/x/a.m4a"), audio_file("b", "/x/b.m4a")});
  const Override changes[] = {{Op::Skip, "a", std::nullopt}, {Op::Unskip, "a", std::nullopt}};
  const ImportPlan changed = apply_overrides(plan, changes);
  EXPECT_EQ(keys_of(changed), (std::vector<std::string>{"m-a-2", "m-b"}));
  EXPECT_TRUE(changed.skipped.empty());

  const Override skip_only[] = {{Op::Skip, "a", std::nullopt}, {Op::Skip, "a", std::nullopt}, {Op::Move, "zz", "m-b"}};
  const ImportPlan skipped = apply_overrides(plan, skip_only);
  EXPECT_EQ(keys_of(skipped), std::vector<std::string>{"m-b"});
  EXPECT_EQ(skipped.skipped, (std::vector<Skipped>{{"a", SkipReason::ByUser, std::nullopt}}));
}

TEST(ImporterPlanOverrides, MovesDisplaceAndDropTouchedConflicts) {
  Note note;
  note.links.transcript = "Sync";
  const ImportPlan plan = pair::plan(std::vector{
      plan_item("n", "/x/n.md", note), plan_item("s1", "/x/Sync.srt", transcript_of(Format::Srt)),
      plan_item("s2", "/x/sync.srt", transcript_of(Format::Srt)), plan_item("t", "/x/t.vtt", transcript_of(Format::Vtt))});
  ASSERT_EQ(plan.conflicts.size(), 1u);
  EXPECT_EQ(keyed(plan, "m-n").transcript, "s1");

  // The old transcript gets a meeting of its own; the conflict did not
  // name the moved item, so it stays.
  const Override move[] = {{Op::Move, "t", "m-n"}};
  const ImportPlan moved = apply_overrides(plan, move);
  EXPECT_EQ(keyed(moved, "m-n").transcript, "t");
  EXPECT_EQ(keyed(moved, "m-s1").transcript, "s1");
  EXPECT_EQ(keys_of(moved), (std::vector<std::string>{"m-n", "m-s1", "m-s2"}));  // m-t emptied and dropped
  EXPECT_EQ(moved.conflicts, plan.conflicts);

  // Moving into a key nobody has decides the conflict; an unknown id does nothing.
  const Override nowhere[] = {{Op::Move, "s1", "m-none"}, {Op::Move, "x", std::nullopt}};
  const ImportPlan alone = apply_overrides(plan, nowhere);
  EXPECT_EQ(keyed(alone, "m-n").transcript, std::nullopt);
  EXPECT_EQ(keyed(alone, "m-s1").transcript, "s1");
  EXPECT_TRUE(alone.conflicts.empty());
}

TEST(ImporterPlanOverrides, UnusableItemsCanOnlyBeSkipped) {
  const ImportPlan plan = pair::plan(std::vector{plan_item("f", "/x/f.srt", scan::Failed{"the file is not readable text"}),
                                                 plan_item("q", "/x/q.json", scan::NotAMeeting{"no meeting cue"}),
                                                 audio_file("a", "/x/a.m4a")});
  const Override nothing[] = {{Op::Move, "f", "m-a"}, {Op::Unskip, "q", std::nullopt}};
  EXPECT_EQ(apply_overrides(plan, nothing), plan);
  const Override skip[] = {{Op::Skip, "f", std::nullopt}};
  EXPECT_EQ(apply_overrides(plan, skip).skipped,
            (std::vector<Skipped>{{"f", SkipReason::ByUser, std::nullopt}, {"q", SkipReason::NotAMeeting, std::nullopt}}));
}

TEST(ImporterPlanOverrides, SkippingARecordingsTranscriptRestoresItsOwn) {
  Note note;
  note.links.transcript = "Sync";
  note.links.plaud_id = "p";
  Transcript meetily = transcript_of(Format::Meetily);
  meetily.links.plaud_id = "p";
  const ImportPlan plan = pair::plan(std::vector{
      plan_item("n", "/x/n.md", note), plan_item("md", "/x/Sync.md", transcript_of(Format::Markdown)),
      recording_folder("m", "/x/rec", scan::Bundle::Meetily, meetily)});
  ASSERT_EQ(keyed(plan, "m-n").transcript, "md");
  const Override skip[] = {{Op::Skip, "md", std::nullopt}};
  const ImportPlan changed = apply_overrides(plan, skip);
  EXPECT_EQ(keyed(changed, "m-n").transcript, "m");
  EXPECT_EQ(keyed(changed, "m-n").receipt, "Imported notes and Meetily recording");
}

TEST(ImporterPlanOverrides, BuildsMeetingsFromTheirItems) {
  Note pellam;
  pellam.title = "Board";
  pellam.when = day(2024, 3, 5);
  auto pellam_note = plan_item("n", "/home/a/Pellam Notes/board.md", pellam);
  pellam_note.pellam = true;
  auto meetily = recording_folder("m", "/x/rec", scan::Bundle::Meetily, transcript_of(Format::Meetily));
  const PlannedMeeting mine = meeting_of(std::vector{pellam_note, meetily}, "k");
  EXPECT_EQ(mine.receipt, "Imported from Pellam's notes and Meetily");
  EXPECT_EQ(mine.kind, MeetingKind::Meetily);
  EXPECT_EQ(mine.transcript, "m");
  pellam_note.path = "/home/a/notes/board.md";
  EXPECT_EQ(meeting_of(std::vector{pellam_note, meetily}, "k").receipt, "Imported from your notes and Meetily");

  // Which start wins.
  Note exact_note;
  exact_note.when = utc(kMarch5Ms + 10 * kHourMs);
  Transcript exact_transcript = transcript_of(Format::Srt);
  exact_transcript.when = utc(kMarch5Ms + 10 * kHourMs - 120000);
  const auto started = [](scan::Item a, scan::Item b) { return meeting_of(std::vector{a, b}, "k").started; };
  EXPECT_EQ(started(plan_item("n", "/x/n.md", exact_note), plan_item("t", "/x/t.srt", exact_transcript))->utc_ms,
            kMarch5Ms + 10 * kHourMs - 120000);
  exact_transcript.when = local(2024, 3, 5, 9, 0, 0);
  EXPECT_EQ(started(plan_item("n", "/x/n.md", exact_note), plan_item("t", "/x/t.srt", exact_transcript))->utc_ms,
            kMarch5Ms + 10 * kHourMs);
  exact_note.when = day(2024, 3, 5);
  exact_transcript.when = local(2024, 3, 5, 14, 0, 0);
  EXPECT_EQ(started(plan_item("n", "/x/n.md", exact_note), plan_item("t", "/x/t.srt", exact_transcript))->local,
            "2024-03-05T14:00:00");

  // A local start moves into its segment on the wall clock.
  Note segment_note;
  segment_note.when = local(2024, 3, 5, 23, 50, 0);
  segment_note.segment = Segment{1'200'500, 1'800'000};
  const PlannedMeeting part = meeting_of(std::vector{plan_item("n", "/x/n.md", segment_note), audio_file("a", "/x/a.m4a")}, "k");
  EXPECT_EQ(part.started->local, "2024-03-06T00:10:00");
  EXPECT_EQ(part.receipt, "Imported notes and audio, part of a longer recording");
}

TEST(ImporterPlanOverrides, SlicesTurnsToASegment) {
  const std::vector<qarn_import::TranscriptTurn> turns = {
      {"A", 0, 4000, "one"}, {"B", 4000, 9000, "two"}, {"C", 9000, 12000, "three"}, {"D", 12000, std::nullopt, "four"},
      {"E", std::nullopt, 6000, "untimed"}, {"F", 5000, 5000, "point"}};
  EXPECT_EQ(slice_turns(turns, {5000, 12000}),
            (std::vector<qarn_import::TranscriptTurn>{
                {"B", 0, 4000, "two"}, {"C", 4000, 7000, "three"}, {"F", 0, 0, "point"}}));
}

}  // namespace plan_overrides_test
}  // namespace qarn_core::importer::pair
