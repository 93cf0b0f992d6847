// "Same person as": one speaker of a track dropped into another in one
// transaction, against a real library.
#include <gtest/gtest.h>

#include "pipeline_speaker_repair_support.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/runtime/in_progress.hpp"

namespace qarn_core::pipeline::speakers::repair::merge_test {
namespace {

using qarn_identity::SampleSource;
using repo::SpeakerState;
using repo::TrackKind;
using testing_support::StoredRow;

class SpeakerMerge : public testing_support::RepairMeeting {
 protected:
  Result<void> merge(const std::string& keep, const std::string& drop, const std::string& meeting = {}) {
    return merge_speakers(*db_, meeting.empty() ? meeting_ : meeting, keep, drop);
  }
};

TEST_F(SpeakerMerge, RefusesWithTheSentenceOfTheFirstFailingCheckAndChangesNothing) {
  const auto ada = person();
  const auto bea = person();
  std::string failed, processing, reworked;
  db_->with_conn([&](Conn& conn) {
    failed = qarn_core::testing::insert_meeting(conn, "failed");
    processing = qarn_core::testing::insert_meeting(conn, "processing");
    reworked = qarn_core::testing::insert_meeting(conn);
    return 0;
  });
  const InProgress rework = InProgress::rework(reworked);
  row({"mic:0", "auto", 20000, ada});
  row({"mic:1", "confirmed", 5000, bea});
  row({"mic:2", "short", 1000});
  said(TrackKind::Mic, {{1000, "mic:0"}, {9000, "mic:2"}});
  const std::string missing = "01J00000000000000000000000";
  struct Case {
    std::string meeting, keep, drop;
    Error expected;
  };
  const std::vector<Case> cases = {
      {missing, "mic:0", "mic:0", Error::invalid(std::string(kPickDifferent))},
      {meeting_, "unknown", "mic:0", Error::invalid(std::string(kSameTrackOnly))},
      {meeting_, "mic:0", "sys:1", Error::invalid(std::string(kSameTrackOnly))},
      {meeting_, "others", "unknown", Error::invalid(std::string(kSameTrackOnly))},
      {missing, "mic:0", "mic:1", Error::not_found("meeting " + missing)},
      {failed, "mic:0", "mic:1", Error::invalid(std::string(pipeline::kNoTranscript))},
      {processing, "mic:0", "mic:1", Error::invalid(std::string(pipeline::kStillProcessing))},
      {reworked, "mic:0", "mic:1", Error::invalid(std::string(pipeline::kStillProcessing))},
      {meeting_, "mic:0", "mic:7", Error::invalid(std::string(kNotInMeeting))},
      {meeting_, "mic:0", "mic:1", Error::invalid(std::string(kNamedApart))},
  };
  const auto before = dump();
  for (const auto& c : cases) {
    auto merged = merge(c.keep, c.drop, c.meeting);
    ASSERT_FALSE(merged) << c.keep << " " << c.drop;
    EXPECT_EQ(merged.error(), c.expected) << c.keep << " " << c.drop << ": " << merged.error().debug();
  }
  EXPECT_EQ(dump(), before);
}

TEST_F(SpeakerMerge, TheKeptSpeakerTakesTheWordsTalkAndEvidenceAndTheDroppedOneLeavesNothing) {
  const auto ada = person();
  row({"mic:0", "auto", 20000, ada});
  row({"mic:1", "unknown", 3000});
  said(TrackKind::Mic, {{0, "mic:0"}, {900, "mic:1"}, {5000, "mic:0"}, {20000, "mic:1"}});
  stored_spans("mic:0", "0-1000,5000-6000");
  stored_spans("mic:1", "900-2000");
  evidence("e1", "mic:1");
  cache("mic:1");
  question("q-open", "mic:1");
  question("q-done", "mic:1", "answered");
  const auto owner = as_person(ada);
  add(sample_of(owner, {1, 2}, 1, SampleSource::Auto, qarn_identity::Channel::Mic, meeting_, "mic:1"));
  const auto confirmed =
      add(sample_of(owner, {1, 2}, 2, SampleSource::Confirmed, qarn_identity::Channel::Mic, meeting_, "mic:1"));

  ASSERT_TRUE(merge("mic:0", "mic:1")) << "merge";
  EXPECT_EQ(spans_of("mic:0"), "0-2000,5000-6000");
  EXPECT_EQ(spans_of("mic:1"), std::nullopt);
  EXPECT_EQ(word_keys(TrackKind::Mic), (std::vector<std::string>{"mic:0", "mic:0", "mic:0", "mic:0"}));
  // Close words of one speaker make one turn; the long pause starts another.
  EXPECT_EQ(turn_keys(), (std::vector<std::string>{"mic:0", "mic:0", "mic:0"}));
  EXPECT_EQ(keys(), (std::vector<std::string>{"mic:0"}));
  const auto kept = speaker_row("mic:0");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->speech_ms, 23000);
  EXPECT_EQ(kept->person_id, ada);
  EXPECT_EQ(kept->state, SpeakerState::Auto);
  EXPECT_EQ(count("SELECT COUNT(*) FROM speaker_evidence WHERE speaker_key = 'mic:0'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cluster_embeddings"), 0);
  EXPECT_EQ(shell("SELECT id FROM questions;"), "q-done\n");
  EXPECT_EQ(shell("SELECT id FROM voice_samples;"), confirmed + "\n");
}

TEST_F(SpeakerMerge, NamesAndStatesFollowTheRules) {
  struct Case {
    std::string what;
    std::optional<StoredRow> kept, dropped;
    bool same_person = true;  // when both carry a person
    std::string state;
    bool named = false;
    std::optional<std::int64_t> speech;
  };
  // The person "P" is filled in below.
  const std::vector<Case> cases = {
      {"confirmed half confirms", StoredRow{"mic:0", "auto", 10000, "P"}, StoredRow{"mic:1", "confirmed", 2000, "P"},
       true, "confirmed", true, 12000},
      {"nameless confirmed half", StoredRow{"mic:0", "auto", 10000, "P"}, StoredRow{"mic:1", "confirmed", 2000},
       true, "auto", true, 12000},
      {"short kept", StoredRow{"mic:0", "short", 1000}, StoredRow{"mic:1", "unknown"}, true, "unknown", false, 1000},
      {"suggested name is none", StoredRow{"mic:0", "suggested", 10000, "P"}, StoredRow{"mic:1", "owner", 10000, "P"},
       true, "owner", true, 20000},
      {"only words", std::nullopt, std::nullopt, true, "unknown", false, std::nullopt},
      {"dropped row only", std::nullopt, StoredRow{"mic:1", "short", 500}, true, "unknown", false, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM meeting_speakers");
    exec("DELETE FROM words");
    const auto p = person();
    for (auto r : {c.kept, c.dropped}) {
      if (!r) continue;
      if (r->person_id) r->person_id = p;
      row(*r);
    }
    said(TrackKind::Mic, {{0, "mic:0"}, {5000, "mic:1"}});
    ASSERT_TRUE(merge("mic:0", "mic:1"));
    EXPECT_EQ(keys(), (std::vector<std::string>{"mic:0"}));
    const auto kept = speaker_row("mic:0");
    ASSERT_TRUE(kept);
    EXPECT_EQ(repo::to_text(kept->state), c.state);
    EXPECT_EQ(kept->person_id.has_value(), c.named);
    EXPECT_EQ(kept->speech_ms, c.speech);
    EXPECT_EQ(kept->track_kind.has_value(), !c.kept && !c.dropped);
  }
}

TEST_F(SpeakerMerge, ANamelessKeptSpeakerTakesOverTheNamedOneAndLosesItsQuestion) {
  const auto ada = person();
  const auto voice = identity("Unknown-0001", ada);
  row({"mic:0", "unknown", 4000});
  row({"mic:1", "auto", 16000, ada, voice});
  exec("UPDATE meeting_speakers SET score = 0.9, margin = 0.2 WHERE speaker_key = 'mic:1'");
  said(TrackKind::Mic, {{0, "mic:0"}, {5000, "mic:1"}});
  question("q-kept", "mic:0");
  ASSERT_TRUE(merge("mic:0", "mic:1"));
  const auto kept = speaker_row("mic:0");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->person_id, ada);
  EXPECT_EQ(kept->identity_id, voice);
  EXPECT_EQ(kept->state, SpeakerState::Auto);
  EXPECT_EQ(kept->score, 0.9);
  EXPECT_EQ(kept->margin, 0.2);
  EXPECT_EQ(kept->speech_ms, 20000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM questions"), 0);
}

TEST_F(SpeakerMerge, AHeldOrVoiceOffHalfHoldsTheMergedSpeakerAndDropsItsCachedVoice) {
  const auto off = person(/*keep_voice=*/false);
  struct Case {
    std::string what;
    StoredRow dropped;
    bool dropped_held;
    bool hold_after;
  };
  const std::vector<Case> cases = {
      {"held", {"mic:1", "short", 1000}, true, true},
      {"voice off", {"mic:1", "suggested", 1000, off}, false, true},
      {"neither", {"mic:1", "short", 1000}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM meeting_speakers");
    exec("DELETE FROM cluster_embeddings");
    row({"mic:0", "unknown", 20000});
    row(c.dropped);
    if (c.dropped_held) exec("UPDATE meeting_speakers SET voice_hold = 1 WHERE speaker_key = 'mic:1'");
    cache("mic:0");
    said(TrackKind::Mic, {{0, "mic:0"}});
    ASSERT_TRUE(merge("mic:0", "mic:1"));
    EXPECT_EQ(count("SELECT voice_hold FROM meeting_speakers WHERE speaker_key = 'mic:0'"), c.hold_after ? 1 : 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cluster_embeddings"), c.hold_after ? 0 : 1);
  }
}

TEST_F(SpeakerMerge, WithoutWordsOfTheDroppedSpeakerTheTranscriptStaysAsItWas) {
  row({"mic:0", "auto", 20000});
  row({"mic:1", "short", 1000});
  said(TrackKind::Mic, {{0, "mic:0"}, {3000, "mic:0"}});
  const auto turns_before = shell("SELECT id, speaker_key FROM turns;");
  const auto words_before = shell("SELECT rowid, speaker_key FROM words;");
  ASSERT_TRUE(merge("mic:0", "mic:1"));
  EXPECT_EQ(shell("SELECT id, speaker_key FROM turns;"), turns_before);
  EXPECT_EQ(shell("SELECT rowid, speaker_key FROM words;"), words_before);
  EXPECT_EQ(keys(), (std::vector<std::string>{"mic:0"}));
}

TEST_F(SpeakerMerge, AFailureMidwayLeavesTheLibraryAsItWas) {
  row({"mic:0", "auto", 20000});
  row({"mic:1", "short", 1000});
  said(TrackKind::Mic, {{0, "mic:0"}, {3000, "mic:1"}});
  stored_spans("mic:1", "3000-3400");
  exec("CREATE TRIGGER fail_evidence BEFORE UPDATE ON speaker_evidence BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
  evidence("e1", "mic:1");
  const auto before = dump();
  auto merged = merge("mic:0", "mic:1");
  ASSERT_FALSE(merged);
  EXPECT_NE(merged.error().message().find("disk on fire"), std::string::npos) << merged.error().message();
  EXPECT_EQ(dump(), before);
}

}  // namespace
}  // namespace qarn_core::pipeline::speakers::repair::merge_test
