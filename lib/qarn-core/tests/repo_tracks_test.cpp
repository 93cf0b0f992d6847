#include "qarn_core/repo/tracks.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

class TrackRepoTest : public ::testing::Test {
 protected:
  TrackRepo repo() const { return TrackRepo(db_); }
  void run(const std::string& sql) {
    ASSERT_TRUE(db_.with_conn([&](Conn& conn) { return conn.exec_script(sql); })) << sql;
  }

  TempDir dir_;
  Db db_ = testing::open_fresh(dir_);
  std::string meeting_ = db_.with_conn([](Conn& conn) { return testing::insert_meeting(conn); });
};

TEST_F(TrackRepoTest, AddListsTracksInTheOrderAddedAndRefusesASecondOfOneKind) {
  EXPECT_TRUE(repo().for_meeting(meeting_).value().empty());
  auto system = repo().add({.meeting_id = meeting_, .kind = TrackKind::System, .file = "system.flac",
                            .sample_rate = 16000, .duration_ms = 5000})
                    .value();
  auto mic = repo().add({.meeting_id = meeting_, .kind = TrackKind::Mic, .file = "mic.flac"}).value();
  EXPECT_EQ(system.id.size(), 26u);
  EXPECT_EQ(repo().for_meeting(meeting_).value(), (std::vector<Track>{system, mic}));

  auto second = repo().add({.meeting_id = meeting_, .kind = TrackKind::Mic, .file = "again.flac"});
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is(Error::Kind::Sqlite));
}

TEST_F(TrackRepoTest, UpsertKeepsTheFirstIdAndPlaceAndReplacesTheRest) {
  auto first = repo().upsert({.meeting_id = meeting_, .kind = TrackKind::Mixed, .file = "a.flac", .sample_rate = 48000})
                   .value();
  auto mic = repo().add({.meeting_id = meeting_, .kind = TrackKind::Mic, .file = "mic.flac"}).value();
  auto second = repo().upsert({.meeting_id = meeting_, .kind = TrackKind::Mixed, .file = "b.flac", .duration_ms = 9})
                    .value();
  EXPECT_EQ(second, (Track{first.id, meeting_, TrackKind::Mixed, "b.flac", std::nullopt, 9}));
  EXPECT_EQ(repo().for_meeting(meeting_).value(), (std::vector<Track>{second, mic}));
}

TEST_F(TrackRepoTest, TracksOfAMissingMeetingAreRefused) {
  for (bool upsert : {false, true}) {
    NewTrack t{.meeting_id = "01J00000000000000000000000", .kind = TrackKind::Mic, .file = "mic.flac"};
    auto r = upsert ? repo().upsert(t) : repo().add(t);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(Error::Kind::Sqlite));
  }
}

TEST_F(TrackRepoTest, KindTextsAreExactAndAnUnknownStoredKindFailsTheList) {
  EXPECT_EQ(track_kind_from_text("Mic").error(), Error::invalid("unknown TrackKind `Mic`"));
  ASSERT_TRUE(repo().add({.meeting_id = meeting_, .kind = TrackKind::Mic, .file = "mic.flac"}));
  run("PRAGMA ignore_check_constraints = ON; UPDATE tracks SET kind = 'Mic'");
  auto listed = repo().for_meeting(meeting_);
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().is(Error::Kind::Sqlite));
  EXPECT_NE(listed.error().message().find("unknown TrackKind `Mic`"), std::string::npos);
}

TEST_F(TrackRepoTest, HeldBySyncNamesOnlyTheMeetingsOwnStoredFile) {
  run("INSERT INTO track_blobs (meeting_id, file, blob_id, bytes, sha256, part_bytes, parts) VALUES ('" + meeting_ +
      "', 'mix.flac', 'b1', 1, 'x', 1, 1)");
  EXPECT_TRUE(repo().held_by_sync(meeting_, "mix.flac").value());
  EXPECT_FALSE(repo().held_by_sync(meeting_, "mic.flac").value());
  EXPECT_FALSE(repo().held_by_sync("01ARZ3NDEKTSV4RRFFQ69G5FAV", "mix.flac").value());
}

}  // namespace
}  // namespace qarn_core::repo
