#include <gtest/gtest.h>

#include "lib/qarn-core/tests/test_support.hpp"
#include "qarn_sync/snapshot.hpp"

namespace qarn_sync {
namespace {

using nlohmann::json;
using qarn_core::testing::TempDir;

constexpr std::string_view kSnapMeeting = "01J5ZQ8Y3W2M4N6P7R8S9T0V1A";
constexpr std::string_view kSnapGone = "01J5ZQ8Y3W2M4N6P7R8S9T0V1B";
constexpr std::string_view kSnapNamed = "01J5ZQ8Y3W2M4N6P7R8S9T0V1C";
constexpr std::string_view kSnapIdentity = "01J5ZQ8Y3W2M4N6P7R8S9T0V1D";
constexpr std::string_view kSnapSample = "01J5ZQ8Y3W2M4N6P7R8S9T0V1E";
constexpr std::string_view kSnapPerson = "01J5ZQ8Y3W2M4N6P7R8S9T0V1F";

// A library whose rows the sqlite3 shell wrote, as another program would.
class SnapshotLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    qarn_core::testing::sqlite_shell(dir_, R"sql(
INSERT INTO meetings (id, title, started_at, source, origin_device, status)
  VALUES ('01J5ZQ8Y3W2M4N6P7R8S9T0V1A', CAST(X'506C616EFF' AS TEXT), 1000, 'mic', 'dev', 'ready'),
         ('01J5ZQ8Y3W2M4N6P7R8S9T0V1B', 'Gone', 2000, 'mic', 'dev', 'ready'),
         ('01J5ZQ8Y3W2M4N6P7R8S9T0V1C', 'Named', 3000, 'mic', 'dev', 'ready');
DELETE FROM meetings WHERE id = '01J5ZQ8Y3W2M4N6P7R8S9T0V1B';
INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text) VALUES
  ('T3', '01J5ZQ8Y3W2M4N6P7R8S9T0V1A', 'mic', 'mic:0', 900, 950, 'later'),
  ('T2', '01J5ZQ8Y3W2M4N6P7R8S9T0V1A', 'mic', 'mic:0', 100, 150, 'second'),
  ('T1', '01J5ZQ8Y3W2M4N6P7R8S9T0V1A', 'mic', 'mic:0', 100, 120, 'first');
INSERT INTO meeting_speakers (meeting_id, speaker_key, identity_id, score) VALUES
  ('01J5ZQ8Y3W2M4N6P7R8S9T0V1A', 'mic:0', NULL, 9e999),
  ('01J5ZQ8Y3W2M4N6P7R8S9T0V1C', 'sys:1', '01J5ZQ8Y3W2M4N6P7R8S9T0V1D', 0.25);
INSERT INTO identities (id, label, person_id) VALUES
  ('01J5ZQ8Y3W2M4N6P7R8S9T0V1D', 'Guest', NULL), ('01J5ZQ8Y3W2M4N6P7R8S9T0V1Z', 'Other', NULL);
INSERT INTO voice_samples (id, cluster_key, nonce, ciphertext)
  VALUES ('01J5ZQ8Y3W2M4N6P7R8S9T0V1E', 'mic:0', zeroblob(24), X'0102FF');
INSERT INTO people (id, name, color_idx) VALUES ('01J5ZQ8Y3W2M4N6P7R8S9T0V1F', X'00', 1);
INSERT INTO upcoming_meetings (id, external_id, starts_at, supplied_by) VALUES
  ('u2', 'e2', 1, 'calendar:a'), ('u1', 'e1', 1, 'calendar:a'), ('u3', 'e3', 1, 'calendar:b');
INSERT INTO dictation_marks (id, meeting_id, start_ms, end_ms) VALUES
  (3, '01J5ZQ8Y3W2M4N6P7R8S9T0V1A', 10, 30), (2, '01J5ZQ8Y3W2M4N6P7R8S9T0V1A', 10, 20),
  (1, '01J5ZQ8Y3W2M4N6P7R8S9T0V1A', 50, 60);
)sql");
  }

  qarn_core::Result<Body> snap(EntityKind kind, std::string_view id) {
    return db_.with_conn([&](qarn_core::Conn& conn) { return ops::snapshot(conn, kind, id); });
  }
  json data(EntityKind kind, std::string_view id) {
    auto body = snap(kind, id);
    EXPECT_TRUE(body) << body.error().message();
    if (!body || body->is_tombstone()) return nullptr;
    return *body->data();
  }
  static std::vector<std::string> column(const json& rows, const char* name) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row[name].dump());
    return out;
  }

  TempDir dir_;
  qarn_core::Db db_ = qarn_core::testing::open_fresh(dir_);
};

TEST_F(SnapshotLibrary, EveryKindReadsTheRealSchemaAndAnEntityWithoutRowsIsATombstone) {
  for (auto kind : all_entity_kinds()) {
    auto body = snap(kind, "01J5ZQ8Y3W2M4N6P7R8S9T0V99");
    ASSERT_TRUE(body) << as_str(kind) << ": " << body.error().message();
    EXPECT_TRUE(body->is_tombstone()) << as_str(kind);
  }
  EXPECT_TRUE(snap(EntityKind::Meeting, kSnapGone)->is_tombstone());
  // Speakers decide: identities alone make no meeting_speakers entity.
  EXPECT_TRUE(snap(EntityKind::MeetingSpeakers, kSnapGone)->is_tombstone());
}

TEST_F(SnapshotLibrary, RowsAreWholeOrderedAndPlain) {
  const auto meeting = data(EntityKind::Meeting, kSnapMeeting);
  const auto& row = meeting["tables"]["meetings"].at(0);
  EXPECT_EQ(row["title"], "Plan\xEF\xBF\xBD");  // the stray byte as U+FFFD
  EXPECT_EQ(row["started_at"], 1000);
  EXPECT_TRUE(row["ended_at"].is_null());
  EXPECT_TRUE(row.contains("starred")) << "columns of later schema versions take part";
  EXPECT_FALSE(meeting.contains("identities"));

  const auto transcript = data(EntityKind::Transcript, kSnapMeeting);
  EXPECT_EQ(column(transcript["tables"]["turns"], "id"), (std::vector<std::string>{"\"T1\"", "\"T2\"", "\"T3\""}));
  EXPECT_EQ(transcript["tables"]["words"], json::array());

  const auto marks = data(EntityKind::DictationMarks, kSnapMeeting);
  EXPECT_EQ(column(marks["tables"]["dictation_marks"], "id"), (std::vector<std::string>{"2", "3", "1"}));

  const auto upcoming = data(EntityKind::UpcomingMeetings, "calendar:a");
  EXPECT_EQ(column(upcoming["tables"]["upcoming_meetings"], "id"), (std::vector<std::string>{"\"u1\"", "\"u2\""}));
}

TEST_F(SnapshotLibrary, SpeakersCarryTheIdentitiesTheyPointTo) {
  const auto unnamed = data(EntityKind::MeetingSpeakers, kSnapMeeting);
  EXPECT_EQ(unnamed["identities"], json::array());
  EXPECT_TRUE(unnamed["tables"]["meeting_speakers"].at(0)["score"].is_null()) << "an infinite REAL has no JSON form";

  const auto named = data(EntityKind::MeetingSpeakers, kSnapNamed);
  ASSERT_EQ(named["identities"].size(), 1u);
  EXPECT_EQ(named["identities"][0]["id"], kSnapIdentity);
  EXPECT_EQ(named["tables"]["meeting_speakers"][0]["score"], 0.25);
}

TEST_F(SnapshotLibrary, SealedColumnsTravelAsBase64AndAnyOtherBlobFails) {
  const auto sample = data(EntityKind::VoiceSample, kSnapSample);
  const auto& row = sample["tables"]["voice_samples"].at(0);
  EXPECT_EQ(row["nonce"], "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  EXPECT_EQ(row["ciphertext"], "AQL/");

  auto person = snap(EntityKind::Person, kSnapPerson);
  ASSERT_FALSE(person);
  EXPECT_EQ(person.error().kind(), qarn_core::Error::Kind::Sqlite);
  EXPECT_NE(person.error().message().find("name"), std::string::npos) << person.error().message();
}

TEST_F(SnapshotLibrary, SelectRowsNeedsExactlyOneParameter) {
  auto rows = db_.with_conn([](qarn_core::Conn& conn) {
    return ops::select_rows(conn, "meetings", "id = ?1 OR id = ?2", kSnapMeeting, "id", {});
  });
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind(), qarn_core::Error::Kind::Sqlite);
}

}  // namespace
}  // namespace qarn_sync
