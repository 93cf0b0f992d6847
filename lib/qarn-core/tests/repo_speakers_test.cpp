#include <fmt/core.h>
#include <gtest/gtest.h>

#include "qarn_core/repo/speakers.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

class SpeakerRepoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.emplace(testing::open_fresh(dir_));
    start_new_meeting();
  }
  void start_new_meeting() {
    db_->with_conn([&](Conn& conn) { meeting_ = testing::insert_meeting(conn); });
  }
  Result<void> upsert(const SpeakerRow& row) {
    return db_->with_tx([&](Conn& conn) { return SpeakerRepo::upsert_in(conn, row); });
  }
  SpeakerRow row(const std::string& key) const {
    return SpeakerRow{.meeting_id = meeting_, .speaker_key = key, .state = SpeakerState::Auto};
  }
  // Writes a row as a newer build or a damaged file might hold it, past the
  // table's CHECKs.
  void insert_raw(const std::string& key, std::optional<std::string> track_kind, std::optional<std::string> state) {
    db_->with_conn([&](Conn& conn) {
      ASSERT_TRUE(conn.exec_script("PRAGMA ignore_check_constraints = ON"));
      ASSERT_TRUE(conn.execute(
          "INSERT INTO meeting_speakers (meeting_id, speaker_key, track_kind, state) VALUES (?1, ?2, ?3, ?4)",
          {meeting_, key, track_kind, state}));
      ASSERT_TRUE(conn.exec_script("PRAGMA ignore_check_constraints = OFF"));
    });
  }

  TempDir dir_;
  std::optional<Db> db_;
  std::string meeting_;
};

TEST(SpeakerState, TextFormsRoundTripAndUnknownTextsAreRefused) {
  for (auto state : {SpeakerState::Owner, SpeakerState::Auto, SpeakerState::Suggested, SpeakerState::Confirmed,
                     SpeakerState::Unknown, SpeakerState::Rejected, SpeakerState::Short})
    EXPECT_EQ(speaker_state_from_text(to_text(state)).value(), state) << to_text(state);
  EXPECT_EQ(to_text(SpeakerState::Short), "short");
  for (std::string_view bad : {"Auto", "", "guessed", "auto "})
    EXPECT_EQ(speaker_state_from_text(bad).error(), Error::invalid(fmt::format("unknown SpeakerState `{}`", bad)));
  EXPECT_EQ(track_kind_from_text("Mic").error(), Error::invalid("unknown TrackKind `Mic`"));
  EXPECT_EQ(track_kind_from_text("system").value(), TrackKind::System);
}

TEST_F(SpeakerRepoTest, ForMeetingOrdersKeysByteWise) {
  auto first = meeting_;
  for (const char* key : {"sys:0", "mic:2", "mic:10", "mic:0", "mic:1"}) ASSERT_TRUE(upsert(row(key)));
  start_new_meeting();
  ASSERT_TRUE(upsert(row("mic:00")));
  meeting_ = first;
  auto rows = SpeakerRepo(*db_).for_meeting(meeting_);
  ASSERT_TRUE(rows) << rows.error().debug();
  std::vector<std::string> keys;
  for (const auto& r : *rows) keys.push_back(r.speaker_key);
  EXPECT_EQ(keys, (std::vector<std::string>{"mic:0", "mic:1", "mic:10", "mic:2", "sys:0"}));
  EXPECT_TRUE(SpeakerRepo(*db_).for_meeting(new_id()).value().empty());
}

TEST_F(SpeakerRepoTest, UpsertReplacesEveryFieldButKeepsTheConsentHold) {
  SpeakerRow first{.meeting_id = meeting_,
                   .speaker_key = "mic:0",
                   .track_kind = TrackKind::Mic,
                   .identity_id = "ident",
                   .state = SpeakerState::Unknown,
                   .score = 0.42,
                   .margin = 0.1,
                   .speech_ms = 5000};
  ASSERT_TRUE(upsert(first));
  SpeakerRepo repo(*db_);
  EXPECT_EQ(repo.get(meeting_, "mic:0").value(), first);
  auto hold = [&] {
    return db_->with_conn([&](Conn& conn) {
      return conn.query_int64("SELECT voice_hold FROM meeting_speakers WHERE meeting_id = ?1", {meeting_});
    });
  };
  EXPECT_EQ(hold().value(), 0);

  db_->with_conn([&](Conn& conn) { ASSERT_TRUE(conn.execute("UPDATE meeting_speakers SET voice_hold = 1")); });
  SpeakerRow second{.meeting_id = meeting_,
                    .speaker_key = "mic:0",
                    .track_kind = std::nullopt,
                    .person_id = "person",
                    .state = SpeakerState::Confirmed,
                    .speech_ms = 6000};
  ASSERT_TRUE(upsert(second));
  EXPECT_EQ(repo.get(meeting_, "mic:0").value(), second) << "absent score, margin and identity overwrite with NULL";
  EXPECT_EQ(hold().value(), 1);
  EXPECT_EQ(repo.for_meeting(meeting_).value().size(), 1u);
  EXPECT_EQ(repo.get(meeting_, "sys:0").value(), std::nullopt);
}

TEST_F(SpeakerRepoTest, ARowThisBuildCannotReadFailsTheWholeList) {
  struct Case {
    const char* name;
    std::optional<std::string> track_kind, state;
  };
  const Case cases[] = {
      {"NULL state", "mic", std::nullopt},
      {"state from a newer build", "mic", "muted"},
      {"state in other letter case", "mic", "Auto"},
      {"unknown track kind", "Mic", "auto"},
  };
  for (const auto& c : cases) {
    start_new_meeting();
    ASSERT_TRUE(upsert(row("mic:0")));
    insert_raw("mic:1", c.track_kind, c.state);
    auto rows = SpeakerRepo(*db_).for_meeting(meeting_);
    ASSERT_FALSE(rows) << c.name;
    EXPECT_TRUE(rows.error().is(Error::Kind::Sqlite)) << c.name << ": " << rows.error().debug();
    auto one = SpeakerRepo(*db_).get(meeting_, "mic:1");
    ASSERT_FALSE(one) << c.name;
    EXPECT_TRUE(one.error().is(Error::Kind::Sqlite)) << c.name;
  }
  start_new_meeting();
  insert_raw("mic:0", std::nullopt, "auto");
  EXPECT_EQ(SpeakerRepo(*db_).get(meeting_, "mic:0").value()->track_kind, std::nullopt);
}

}  // namespace
}  // namespace qarn_core::repo
