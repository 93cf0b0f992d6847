#include <gtest/gtest.h>

#include <fmt/core.h>

#include "apply_library.hpp"
#include "lib/qarn-sync/src/apply/steps.hpp"
#include "qarn_core/runtime/in_progress.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_sync/base64.hpp"

namespace qarn_sync::apply::testing {
namespace {

constexpr std::string_view kRemoteMeeting = "01J5ZQ8Y3W2M4N6P7R8S9T0C01";
constexpr std::string_view kRemoteOtherMeeting = "01J5ZQ8Y3W2M4N6P7R8S9T0C02";
constexpr std::string_view kRemotePerson = "01J5ZQ8Y3W2M4N6P7R8S9T0C03";
constexpr std::string_view kRemoteIdentity = "01J5ZQ8Y3W2M4N6P7R8S9T0C04";
constexpr std::string_view kRemoteSample = "01J5ZQ8Y3W2M4N6P7R8S9T0C05";

std::string remote_meeting_sql(std::string_view id) {
  return fmt::format(
      "INSERT INTO meetings (id, title, started_at, source, origin_device, status) "
      "VALUES ('{}', 'Local', 1000, 'mic', 'dev', 'ready');\n",
      id);
}

json meeting_tables(std::string_view id, std::string_view title) {
  return {{"meetings", json::array({meeting_row(id, title)})}};
}

json turn_row(std::string_view id, std::string_view text) {
  return {{"id", id},         {"meeting_id", kRemoteMeeting}, {"track_kind", "mic"},
          {"speaker_key", "mic:0"}, {"start_ms", 0}, {"end_ms", 10}, {"text", text}};
}

using ApplyRemote = ApplyLibrary;

TEST_F(ApplyRemote, TheSameOpTwiceIsSkippedTheSecondTimeAndChangesNothing) {
  const auto op = value_op(EntityKind::Meeting, kRemoteMeeting, meeting_tables(kRemoteMeeting, "Plan"), 5000);
  EXPECT_EQ(apply(op), Applied::done());
  const auto after_first = dump();
  EXPECT_EQ(shell("SELECT title FROM meetings; SELECT entity, hlc, deleted FROM entity_versions WHERE entity = "
                  "'meeting'; SELECT count(*) FROM sync_state WHERE key = 'applying';"),
            "Plan\nmeeting|" + op.hlc.encode() + "|0\n0\n");

  EXPECT_EQ(apply(op), Applied::skipped());
  EXPECT_EQ(dump(), after_first);
}

TEST_F(ApplyRemote, TheNewestClockWinsAndAnEqualOneLoses) {
  EXPECT_EQ(apply(value_op(EntityKind::Meeting, kRemoteMeeting, meeting_tables(kRemoteMeeting, "First"), 5000)),
            Applied::done());
  EXPECT_EQ(apply(value_op(EntityKind::Meeting, kRemoteMeeting, meeting_tables(kRemoteMeeting, "Equal"), 5000)),
            Applied::skipped());
  EXPECT_EQ(apply(value_op(EntityKind::Meeting, kRemoteMeeting, meeting_tables(kRemoteMeeting, "Older"), 4000)),
            Applied::skipped());
  EXPECT_EQ(apply(value_op(EntityKind::Meeting, kRemoteMeeting, meeting_tables(kRemoteMeeting, "Newer"), 6000)),
            Applied::done());
  EXPECT_EQ(shell("SELECT title FROM meetings;"), "Newer\n");
}

TEST_F(ApplyRemote, ATombstoneForAnEntityNeverSeenKeepsAnOlderValueOut) {
  const auto gone = tombstone_op(EntityKind::Person, kRemotePerson, 5000);
  EXPECT_EQ(apply(gone), Applied::done());
  EXPECT_EQ(shell("SELECT hlc, deleted FROM entity_versions WHERE entity = 'person';"), gone.hlc.encode() + "|1\n");

  const json person = {{"id", kRemotePerson}, {"name", "Ada"}, {"color_idx", 1}};
  EXPECT_EQ(apply(value_op(EntityKind::Person, kRemotePerson, {{"people", json::array({person})}}, 4000)),
            Applied::skipped());
  EXPECT_EQ(shell("SELECT count(*) FROM people;"), "0\n");
}

TEST_F(ApplyRemote, TablesTheBodyLacksKeepTheirRowsAndEmptyListsDeleteThem) {
  shell(remote_meeting_sql(kRemoteMeeting) +
        "INSERT INTO turns (id, meeting_id, track_kind, start_ms, end_ms, text) VALUES "
        "('t-old', '01J5ZQ8Y3W2M4N6P7R8S9T0C01', 'mic', 0, 5, 'old');\n"
        "INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text) VALUES "
        "('01J5ZQ8Y3W2M4N6P7R8S9T0C01', 'mic', 0, 0, 5, 'old');\n"
        "INSERT INTO transcript_fts (meeting_id, turn_id, text) "
        "VALUES ('01J5ZQ8Y3W2M4N6P7R8S9T0C01', 't-old', 'old');");

  const json turns = json::array({turn_row("t-new", "we \x02" "agreed\x03 today")});
  EXPECT_EQ(apply(value_op(EntityKind::Transcript, kRemoteMeeting, {{"turns", turns}}, 5000)), Applied::done());
  // The words stay; the search rows follow the new turns without the span marks.
  EXPECT_EQ(shell("SELECT id FROM turns; SELECT text FROM words; SELECT turn_id, text FROM transcript_fts;"),
            "t-new\nold\nt-new|we agreed today\n");

  EXPECT_EQ(apply(value_op(EntityKind::Transcript, kRemoteMeeting, {{"words", json::array()}}, 6000)),
            Applied::done());
  EXPECT_EQ(shell("SELECT count(*) FROM words; SELECT turn_id FROM transcript_fts;"), "0\nt-new\n");

  shell("INSERT INTO people (id, name, color_idx) VALUES ('01J5ZQ8Y3W2M4N6P7R8S9T0C03', 'Ada', 1);");
  EXPECT_EQ(apply(value_op(EntityKind::Person, kRemotePerson, {{"people", json::array()}}, 5000)), Applied::done());
  EXPECT_EQ(shell("SELECT count(*) FROM people; SELECT deleted FROM entity_versions WHERE entity = 'person';"),
            "0\n0\n");
}

TEST_F(ApplyRemote, EveryOpSeenMovesTheClockOnceThisDeviceHasAnId) {
  const auto ahead = static_cast<std::uint64_t>(qarn_core::now_ms()) + 1'000'000'000;
  EXPECT_EQ(apply(value_op(EntityKind::Meeting, kRemoteMeeting, meeting_tables(kRemoteMeeting, "A"), ahead)),
            Applied::done());
  EXPECT_EQ(shell("SELECT count(*) FROM sync_state WHERE key = 'hlc';"), "0\n");

  shell("INSERT INTO sync_state (key, value) VALUES ('device_id', 'laptop');");
  // Skipped, still observed.
  EXPECT_EQ(apply(value_op(EntityKind::Meeting, kRemoteMeeting, meeting_tables(kRemoteMeeting, "B"), ahead - 5)),
            Applied::skipped());
  EXPECT_EQ(shell("SELECT value FROM sync_state WHERE key = 'hlc';"),
            (Hlc{ahead - 5, 1, "laptop"}.encode() + "\n"));
}

TEST_F(ApplyRemote, AChangeMadeHereBeforeTheOpArrivedIsStampedFirstAndWins) {
  shell("INSERT INTO sync_state (key, value) VALUES ('enabled', '1'), ('device_id', 'laptop');\n" +
        remote_meeting_sql(kRemoteMeeting));
  EXPECT_EQ(apply(value_op(EntityKind::Meeting, kRemoteMeeting, meeting_tables(kRemoteMeeting, "Remote"), 1000)),
            Applied::skipped());
  EXPECT_EQ(shell("SELECT title FROM meetings; SELECT entity, sent FROM sync_outbox; SELECT count(*) FROM sync_dirty;"),
            "Local\nmeeting|0\n0\n");
}

TEST_F(ApplyRemote, ADeletionOfAMeetingInProgressHereIsSkippedAndTheMeetingSentAgain) {
  shell(remote_meeting_sql(kRemoteMeeting) +
        "INSERT INTO turns (id, meeting_id, track_kind, start_ms, end_ms, text) VALUES "
        "('t1', '01J5ZQ8Y3W2M4N6P7R8S9T0C01', 'mic', 0, 5, 'hello');");
  auto in_progress = qarn_core::InProgress::start(kRemoteMeeting);
  EXPECT_EQ(apply(tombstone_op(EntityKind::Meeting, kRemoteMeeting, 5000)), Applied::skipped());
  EXPECT_EQ(shell("SELECT count(*) FROM meetings; SELECT entity FROM sync_dirty ORDER BY entity;"
                  "SELECT count(*) FROM entity_versions WHERE entity = 'meeting';"),
            "1\nmeeting\ntranscript\n0\n");
  EXPECT_TRUE(log_.contains("sync: a meeting in progress here was deleted elsewhere; it is kept and sent again"));
}

TEST_F(ApplyRemote, AMeetingDeletionRemovesItsRowsAndUnsentOpsAndQueuesItsUnusedBlobs) {
  const auto m = std::string(kRemoteMeeting);
  const auto other = std::string(kRemoteOtherMeeting);
  shell(remote_meeting_sql(m) + remote_meeting_sql(other) +
        "INSERT INTO turns (id, meeting_id, track_kind, start_ms, end_ms, text) VALUES ('t1', '" + m +
        "', 'mic', 0, 5, 'x');\n"
        "INSERT INTO track_blobs (meeting_id, file, blob_id, bytes, sha256, part_bytes, parts) VALUES "
        "('" + m + "', 'mic.flac', 'only-here', 1, 's', 1, 1), ('" + m + "', 'system.flac', 'shared', 1, 's', 1, 1),"
        "('" + other + "', 'system.flac', 'shared', 1, 's', 1, 1);\n"
        "INSERT INTO sync_outbox (op_id, created_at, sent, entity, entity_id, hlc, body) VALUES "
        "('o-meeting', 1, 0, 'meeting', '" + m + "', 'h', '{}'), ('o-turns', 1, 0, 'transcript', '" + m +
        "', 'h', '{}'), ('o-mark', 1, 0, 'meeting_mark', '" + m + "', 'h', '{}'), ('o-tracks', 1, 0, 'tracks', '" +
        m + "', 'h', '{}'), ('o-sent', 1, 1, 'transcript', '" + m + "', 'h', '{}');\n"
        "INSERT INTO sync_state (key, value) VALUES ('enabled', '1');");

  EXPECT_EQ(apply(tombstone_op(EntityKind::Meeting, kRemoteMeeting, 5000)), Applied::done());
  EXPECT_EQ(shell("SELECT id FROM meetings; SELECT count(*) FROM turns; SELECT id FROM sync_removed_meetings;"
                  "SELECT op_id FROM sync_outbox ORDER BY op_id; SELECT blob_id, direction FROM sync_blobs;"
                  "SELECT count(*) FROM sync_dirty;"),
            other + "\n0\n" + m + "\no-mark\no-meeting\no-sent\nonly-here|delete\n0\n");
}

TEST_F(ApplyRemote, APersonDeletionTakesTheirVoiceAndUnlinksTheirIdentities) {
  const auto p = std::string(kRemotePerson);
  const auto m = std::string(kRemoteMeeting);
  shell(remote_meeting_sql(m) + "INSERT INTO people (id, name, color_idx) VALUES ('" + p + "', 'Ada', 1);\n" +
        "INSERT INTO identities (id, label, person_id) VALUES ('" + std::string(kRemoteIdentity) + "', 'U1', '" + p +
        "');\n"
        "INSERT INTO meeting_speakers (meeting_id, speaker_key, person_id) VALUES ('" + m + "', 'mic:0', '" + p +
        "');\n"
        "INSERT INTO cluster_embeddings (meeting_id, speaker_key, nonce, ciphertext) VALUES ('" + m +
        "', 'mic:0', x'00', x'00');\n"
        "INSERT INTO voice_samples (id, owner_kind, owner_id, cluster_key) VALUES ('" + std::string(kRemoteSample) +
        "', 'person', '" + p + "', 'c');");
  EXPECT_EQ(apply(tombstone_op(EntityKind::Person, kRemotePerson, 5000)), Applied::done());
  EXPECT_EQ(shell("SELECT count(*) FROM people; SELECT quote(person_id) FROM identities;"
                  "SELECT count(*) FROM voice_samples; SELECT count(*) FROM cluster_embeddings;"),
            "0\nNULL\n0\n0\n");
}

TEST_F(ApplyRemote, RowsWriteOnlyTheTablesOwnColumnsAndSealedDataMustBeBase64) {
  const json person = {{"id", kRemotePerson},
                       {"name", "Ada"},
                       {"color_idx", 1},
                       {"keep_voice", true},
                       {"name\" = 'x'; DROP TABLE people; --", "y"},
                       {"shoe_size", 44}};
  EXPECT_EQ(apply(value_op(EntityKind::Person, kRemotePerson, {{"people", json::array({person})}}, 5000)),
            Applied::done());
  EXPECT_EQ(shell("SELECT name, keep_voice FROM people;"), "Ada|1\n");

  auto only_unknown = db_.with_conn([](qarn_core::Conn& conn) {
    Statements statements;
    return insert_row(conn, statements, "people", {}, json{{"shoe_size", 44}}, true);
  });
  ASSERT_FALSE(only_unknown);
  EXPECT_EQ(only_unknown.error().message(), "an op row has no known columns");

  shell("INSERT INTO sync_state (key, value) VALUES ('device_id', 'laptop');");
  const json sample = {{"id", kRemoteSample},
                       {"owner_kind", "person"},
                       {"owner_id", kRemotePerson},
                       {"cluster_key", "c"},
                       {"nonce", "not base64!"},
                       {"ciphertext", to_base64(std::vector<std::uint8_t>{1})}};
  const auto before = dump();
  auto refused = try_apply(value_op(EntityKind::VoiceSample, kRemoteSample, {{"voice_samples", json::array({sample})}},
                                    6000));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(SyncError::Kind::Protocol));
  EXPECT_EQ(refused.error().message(), "an op row of voice_samples lacks sealed data");
  // Not parked, and the clock moves back with the rest.
  EXPECT_EQ(dump(), before);
}

TEST_F(ApplyRemote, AVoiceSampleDeletedHereStaysDeletedWhicheverClockIsNewer) {
  const auto s = std::string(kRemoteSample);
  const auto p = std::string(kRemotePerson);
  shell("INSERT INTO people (id, name, color_idx) VALUES ('" + p + "', 'Ada', 1);\n"
        "INSERT INTO entity_versions (entity, entity_id, hlc, deleted) VALUES ('voice_sample', '" + s + "', '" +
        peer_clock(1000).encode() + "', 1);");
  const json sample = {{"id", kRemoteSample}, {"owner_kind", "person"}, {"owner_id", kRemotePerson},
                       {"cluster_key", "c"},  {"nonce", to_base64(std::vector<std::uint8_t>{1})},
                       {"ciphertext", to_base64(std::vector<std::uint8_t>{2})}};
  EXPECT_EQ(apply(value_op(EntityKind::VoiceSample, kRemoteSample, {{"voice_samples", json::array({sample})}}, 9000)),
            Applied::skipped());
  EXPECT_EQ(shell("SELECT count(*) FROM voice_samples;"), "0\n");
}

TEST_F(ApplyRemote, AVoiceSampleDeletionWinsOverALaterEditHere) {
  const auto s = std::string(kRemoteSample);
  const auto local = Hlc{9000, 0, "laptop"}.encode();
  shell("INSERT INTO voice_samples (id, owner_kind, owner_id, cluster_key) VALUES ('" + s + "', 'person', 'p', 'c');\n"
        "INSERT INTO entity_versions (entity, entity_id, hlc) VALUES ('voice_sample', '" + s + "', '" + local + "');\n"
        "INSERT INTO sync_outbox (op_id, created_at, sent, entity, entity_id, hlc, body) VALUES "
        "('o-edit', 1, 0, 'voice_sample', '" + s + "', '" + local + "', '{}');");
  EXPECT_EQ(apply(tombstone_op(EntityKind::VoiceSample, kRemoteSample, 1000)), Applied::done());
  EXPECT_EQ(shell("SELECT count(*) FROM voice_samples; SELECT count(*) FROM sync_outbox;"
                  "SELECT hlc, deleted FROM entity_versions WHERE entity = 'voice_sample';"),
            "0\n0\n" + local + "|1\n");
}

TEST_F(ApplyRemote, ALosingSettingsBodyIsKeptForWhatItBringsAnew) {
  shell("INSERT INTO entity_versions (entity, entity_id, hlc) VALUES ('device_free_settings', 'settings', '" +
        peer_clock(9000).encode() + "');");
  const json row = {{"id", "settings"}, {"body", R"({"settings":{"lexicon":["diarization"]}})"}, {"updated_at", 1}};
  EXPECT_EQ(apply(value_op(EntityKind::DeviceFreeSettings, "settings", {{"device_free_settings", json::array({row})}},
                           5000)),
            Applied::skipped());
  EXPECT_EQ(shell("SELECT count(*) FROM device_free_settings;"
                  "SELECT value LIKE '%diarization%' FROM sync_state WHERE key = 'settings_stale';"),
            "0\n1\n");
}

TEST_F(ApplyRemote, ARecordingsOpReplacesTheBlobRowsAndQueuesTheBlobNoLongerUsed) {
  const auto m = std::string(kRemoteMeeting);
  shell(remote_meeting_sql(m) +
        "INSERT INTO track_blobs (meeting_id, file, blob_id, bytes, sha256, part_bytes, parts) VALUES "
        "('" + m + "', 'mic.flac', 'blob-old', 1, 's', 1, 1);\n"
        "INSERT INTO sync_state (key, value) VALUES ('enabled', '1');");
  const json row = {{"meeting_id", kRemoteMeeting}, {"file", "mic.flac"}, {"kind", "mic"}, {"blob_id", "blob-new"},
                    {"bytes", 2},                   {"sha256", "t"},      {"part_bytes", 2}, {"parts", 1}};
  EXPECT_EQ(apply(value_op(EntityKind::Tracks, kRemoteMeeting, {{"track_blobs", json::array({row})}}, 5000)),
            Applied::done());
  EXPECT_EQ(shell("SELECT blob_id FROM track_blobs; SELECT blob_id, direction, state FROM sync_blobs;"
                  "SELECT count(*) FROM sync_dirty;"),
            "blob-new\nblob-old|delete|queued\n0\n");
}

}  // namespace
}  // namespace qarn_sync::apply::testing
