// The speaker tidy-up of this device's finished meetings, against a real
// library: which speakers go, which fragments fold, which meetings are
// touched, and what the pass counts.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "pipeline_log_capture.hpp"
#include "pipeline_speaker_repair_support.hpp"

namespace qarn_core::pipeline::speakers::repair::tidy_test {
namespace {

using repo::TrackKind;
using testing_support::StoredRow;

constexpr std::string_view kDevice = "dev";  // the origin device of the fixture's meetings

class SpeakerTidy : public testing_support::RepairMeeting {
 protected:
  Result<TidyTotals> pass(std::string_view device = kDevice) { return tidy_all(*db_, device); }

  std::string another_meeting() {
    return db_->with_conn([](Conn& conn) { return qarn_core::testing::insert_meeting(conn); });
  }

  // Runs `fill` with the fixture's helpers pointed at `meeting`.
  template <class F>
  void in(const std::string& meeting, F fill) {
    const std::string own = meeting_;
    meeting_ = meeting;
    fill();
    meeting_ = own;
  }
};

TEST_F(SpeakerTidy, ABlankDeviceNameReadsAndWritesNothing) {
  row({"mic:0", "auto", 20000});
  row({"mic:1", "unknown"});
  said(TrackKind::Mic, {{0, "mic:0"}});
  const auto before = dump();
  EXPECT_EQ(pass("  "), (TidyTotals{0, 0, 0}));
  EXPECT_EQ(tx([&](Conn& conn) { return tidy_in(conn, meeting_, ""); }), (Tidied{0, 0}));
  EXPECT_EQ(dump(), before);
}

TEST_F(SpeakerTidy, AShortFragmentFoldsOnlyIntoItsTracksOneAttributedMainSpeaker) {
  struct Case {
    std::string what;
    std::vector<StoredRow> rows;  // each row's key carries one word
    std::uint64_t folded;
  };
  const std::vector<Case> cases = {
      {"3999 ms beside one auto speaker", {{"mic:0", "auto", 15000}, {"mic:1", "short", 3999}}, 1},
      {"no talk time beside one owner", {{"mic:0", "owner", 20000}, {"mic:1", "short"}}, 1},
      {"4000 ms", {{"mic:0", "auto", 15000}, {"mic:1", "short", 4000}}, 0},
      {"beside two main speakers",
       {{"mic:0", "auto", 15000}, {"mic:1", "short", 3999}, {"mic:2", "suggested", 15000}},
       0},
      {"beside one confirmed speaker", {{"mic:0", "confirmed", 15000}, {"mic:1", "short", 3999}}, 0},
      {"beside one suggested speaker", {{"mic:0", "suggested", 15000}, {"mic:1", "short", 3999}}, 0},
      {"main speaker on another track", {{"sys:0", "auto", 15000}, {"mic:1", "short", 3999}}, 0},
      {"without a track", {{"mix:0", "unknown", 15000}, {"unknown", "short", 100}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM meeting_speakers");
    exec("DELETE FROM words");
    exec("DELETE FROM speaker_evidence");
    std::int64_t at = 0;
    for (const auto& r : c.rows) {
      row(r);
      const auto track = track_of(r.key).value_or(TrackKind::Mixed);
      said(track, {{at, r.key}});
      at += 5000;
    }
    evidence("e-" + c.what, "mic:1");
    const auto fragment = c.rows[1].key;
    stored_spans(fragment, "5000-5400");
    stored_spans(c.rows[0].key, "0-400");
    EXPECT_EQ(pass(), (TidyTotals{c.folded, 0, c.folded}));
    if (c.folded == 0) {
      // The search for candidates only narrows; the meeting's own rules hold.
      EXPECT_EQ(tx([&](Conn& conn) { return tidy_in(conn, meeting_, kDevice); }), (Tidied{0, 0}));
      EXPECT_TRUE(speaker_row(fragment).has_value());
      continue;
    }
    const auto major = c.rows[0].key;
    EXPECT_EQ(keys(), (std::vector<std::string>{major}));
    EXPECT_EQ(word_keys(TrackKind::Mic), (std::vector<std::string>{major, major}));
    EXPECT_EQ(turn_keys(), (std::vector<std::string>{major, major}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM speaker_evidence WHERE speaker_key = ?1", {major}), 1);
    EXPECT_EQ(spans_of(fragment), std::nullopt);
    EXPECT_EQ(spans_of(major), "0-400");
    EXPECT_EQ(speaker_row(major)->speech_ms, c.rows[0].speech_ms);
  }
}

TEST_F(SpeakerTidy, SpeakersNoWordCarriesGoUnlessSettledHeldVoiceOffOrWithoutATrackWithWords) {
  const auto off = person(/*keep_voice=*/false);
  const auto off_voice = identity("Unknown-0001", off);
  row({"mic:0", "auto", 20000});
  row({"mic:1", "unknown", 2000});
  row({"mic:2", "short", 500});
  row({"mic:3", "confirmed"});
  row({"mic:4", "rejected"});
  row({"mic:5", "unknown"});
  exec("UPDATE meeting_speakers SET voice_hold = 1 WHERE speaker_key = 'mic:5'");
  row({"mic:6", "suggested", 1000, off});
  row({"mic:7", "unknown", 1000, std::nullopt, off_voice});
  row({"others", "unknown"});
  row({"sys:0", "unknown", 30000});
  said(TrackKind::Mic, {{0, "mic:0"}});
  evidence("gone", "mic:1");
  evidence("stays", "mic:3");
  cache("mic:1");
  question("q1", "mic:1");

  EXPECT_EQ(pass(), (TidyTotals{1, 2, 0}));
  EXPECT_EQ(keys(), (std::vector<std::string>{"mic:0", "mic:3", "mic:4", "mic:5", "mic:6", "mic:7", "others",
                                              "sys:0"}));
  EXPECT_EQ(shell("SELECT id FROM speaker_evidence;"), "stays\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cluster_embeddings"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM questions"), 0);
  // Nothing is left to do on a second pass.
  EXPECT_EQ(pass(), (TidyTotals{0, 0, 0}));
}

TEST_F(SpeakerTidy, OnlyReadyMeetingsOfThisDeviceWithWordsAreTouched) {
  const std::string elsewhere = another_meeting();
  const std::string processing = another_meeting();
  const std::string wordless = another_meeting();
  exec("UPDATE meetings SET origin_device = 'laptop' WHERE id = ?1", {elsewhere});
  exec("UPDATE meetings SET status = 'processing' WHERE id = ?1", {processing});
  for (const auto& meeting : {elsewhere, processing, wordless}) {
    in(meeting, [&] {
      row({"mic:0", "auto", 20000});
      row({"mic:1", "unknown"});
      if (meeting != wordless) said(TrackKind::Mic, {{0, "mic:0"}});
    });
  }
  const auto before = dump();
  EXPECT_EQ(pass(), (TidyTotals{0, 0, 0}));
  for (const auto& meeting : {elsewhere, processing, wordless}) {
    EXPECT_EQ(tx([&](Conn& conn) { return tidy_in(conn, meeting, kDevice); }), (Tidied{0, 0}));
  }
  // The device name is compared as it is, without trimming.
  EXPECT_EQ(pass(" dev"), (TidyTotals{0, 0, 0}));
  EXPECT_EQ(dump(), before);
}

TEST_F(SpeakerTidy, ThePassCountsTheMeetingsItChangedAndWhatItDidThere) {
  const std::string second = another_meeting();
  const std::string unchanged = another_meeting();
  // Two empty speakers and a fragment here.
  row({"mic:0", "auto", 20000});
  row({"mic:1", "unknown"});
  row({"mic:2", "unknown"});
  row({"mic:3", "short", 1000});
  said(TrackKind::Mic, {{0, "mic:0"}, {5000, "mic:3"}});
  // One of each there.
  in(second, [&] {
    row({"sys:0", "unknown", 20000});
    row({"sys:1", "short", 1000});
    row({"sys:2", "short"});
    said(TrackKind::System, {{0, "sys:0"}, {5000, "sys:1"}});
  });
  // The search opens this one (one attributed main speaker), but a second,
  // suggested main speaker keeps the fragment where it is.
  in(unchanged, [&] {
    row({"mic:0", "auto", 20000});
    row({"mic:1", "suggested", 20000});
    row({"mic:2", "short", 1000});
    said(TrackKind::Mic, {{0, "mic:0"}, {5000, "mic:1"}, {9000, "mic:2"}});
  });
  auto found = db_->with_conn([&](Conn& conn) { return candidates(conn, kDevice); });
  ASSERT_TRUE(found);
  std::vector<std::string> expected{meeting_, second, unchanged};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*found, expected);
  EXPECT_EQ(pass(), (TidyTotals{2, 3, 2}));
  EXPECT_EQ(turn_keys(second), (std::vector<std::string>{"sys:0", "sys:0"}));
}

TEST_F(SpeakerTidy, AMeetingThatFailsIsLoggedAndSkippedButAFailedSearchFailsThePass) {
  const std::string other = another_meeting();
  for (const auto& meeting : {meeting_, other}) {
    in(meeting, [&] {
      row({"mic:0", "auto", 20000});
      row({"mic:1", "unknown"});
      evidence("e-" + meeting, "mic:1");
      said(TrackKind::Mic, {{0, "mic:0"}});
    });
  }
  exec(fmt::format("CREATE TRIGGER fail_evidence BEFORE DELETE ON speaker_evidence WHEN OLD.meeting_id = '{}' "
                   "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END",
                   meeting_));
  pipeline::testing_support::LogCapture log;
  EXPECT_EQ(pass(), (TidyTotals{1, 1, 0}));
  EXPECT_TRUE(log.contains(fmt::format("meeting {}: cannot tidy its speakers: ", meeting_)))
      << fmt::format("{}", fmt::join(log.lines(), "\n"));
  EXPECT_TRUE(speaker_row("mic:1").has_value());

  exec("ALTER TABLE turns RENAME TO turns_gone");
  EXPECT_FALSE(pass());
}

}  // namespace
}  // namespace qarn_core::pipeline::speakers::repair::tidy_test
