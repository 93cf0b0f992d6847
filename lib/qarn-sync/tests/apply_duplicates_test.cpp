#include <gtest/gtest.h>

#include <fmt/core.h>

#include "apply_library.hpp"
#include "lib/qarn-sync/src/apply/steps.hpp"

namespace qarn_sync::apply::testing {
namespace {

constexpr std::string_view kOlderJob = "01J5ZQ8Y3W2M4N6P7R8S9T0E01";
constexpr std::string_view kNewerJob = "01J5ZQ8Y3W2M4N6P7R8S9T0E02";
constexpr std::string_view kOlderImport = "01J5ZQ8Y3W2M4N6P7R8S9T0E03";
constexpr std::string_view kNewerImport = "01J5ZQ8Y3W2M4N6P7R8S9T0E04";
constexpr std::string_view kSmallIdentity = "01J5ZQ8Y3W2M4N6P7R8S9T0E05";
constexpr std::string_view kLargeIdentity = "01J5ZQ8Y3W2M4N6P7R8S9T7QZK";
constexpr std::string_view kLabelMeeting = "01J5ZQ8Y3W2M4N6P7R8S9T0E06";

json job_row(std::string_view id) {
  return {{"id", id}, {"kind", "handoff"}, {"executor", "laptop"}, {"state", "waiting"}, {"dedup_key", "brief:1"}};
}

std::string job_sql(std::string_view id) {
  return fmt::format(
      "INSERT INTO handoff_jobs (id, kind, executor, state, dedup_key) VALUES ('{}', 'handoff', 'laptop', "
      "'waiting', 'brief:1');",
      id);
}

std::string import_meetings_sql() {
  return fmt::format(
      "INSERT INTO meetings (id, started_at, source, origin_device, status) VALUES "
      "('{}', 1, 'import', 'dev', 'ready'), ('{}', 1, 'import', 'dev', 'ready');\n",
      kOlderImport, kNewerImport);
}

Op import_op(std::string_view meeting) {
  const json source = {{"content_hash", "hash-1"}, {"source_path", "/a.txt"}, {"kind", "text"},
                       {"meeting_id", meeting},    {"imported_at", 1}};
  return value_op(EntityKind::MeetingImport, meeting, {{"import_sources", json::array({source})}}, 5000);
}

Op speakers_op(json identities, std::uint64_t wall) {
  const json speaker = {{"meeting_id", kLabelMeeting}, {"speaker_key", "mic:0"}, {"identity_id", kSmallIdentity}};
  Op op = value_op(EntityKind::MeetingSpeakers, kLabelMeeting, {{"meeting_speakers", json::array({speaker})}}, wall);
  (*op.body.data())["identities"] = std::move(identities);
  return op;
}

using ApplyDuplicates = ApplyLibrary;

TEST_F(ApplyDuplicates, TwoDevicesWithOneHandOffJobKeepTheOlderWhicheverAppliesFirst) {
  // This library made the older job and receives the newer; a second one
  // made the newer and receives the older.
  shell(job_sql(kOlderJob));
  TempDir other_dir;
  auto other = qarn_core::testing::open_fresh(other_dir);
  qarn_core::testing::sqlite_shell(other_dir, job_sql(kNewerJob));

  EXPECT_EQ(apply(value_op(EntityKind::HandoffJob, kNewerJob, {{"handoff_jobs", json::array({job_row(kNewerJob)})}},
                           5000)),
            Applied::done());
  Prepared on_other_prepared(other);
  auto on_other = remote_while(
      other, on_other_prepared, value_op(EntityKind::HandoffJob, kOlderJob, {{"handoff_jobs", json::array({job_row(kOlderJob)})}}, 5000),
      go_on_, nothing_after_);
  ASSERT_TRUE(on_other) << on_other.error().message();

  const std::string jobs = "SELECT id, state, quote(dedup_key) FROM handoff_jobs ORDER BY id;";
  const auto expected = fmt::format("{}|waiting|'brief:1'\n{}|cancelled|NULL\n", kOlderJob, kNewerJob);
  EXPECT_EQ(shell(jobs), expected);
  EXPECT_EQ(qarn_core::testing::sqlite_shell(other_dir, jobs), expected);
  EXPECT_TRUE(log_.contains("sync: two devices made the same hand-off job; cancelled the newer one"));
}

TEST_F(ApplyDuplicates, TheOlderMeetingKeepsTheRecordOfAFileImportedTwice) {
  shell(import_meetings_sql() + fmt::format(
                                    "INSERT INTO import_sources (content_hash, source_path, kind, meeting_id, "
                                    "imported_at) VALUES ('hash-1', '/a.txt', 'text', '{}', 1);",
                                    kOlderImport));
  EXPECT_EQ(apply(import_op(kNewerImport)), Applied::done());
  EXPECT_EQ(shell("SELECT meeting_id FROM import_sources;"), std::string(kOlderImport) + "\n");
  EXPECT_TRUE(log_.contains("sync: two devices imported the same file; kept the older meeting's record"));

  shell(fmt::format("UPDATE import_sources SET meeting_id = '{}';", kNewerImport));
  EXPECT_EQ(apply(import_op(kOlderImport)), Applied::done());
  EXPECT_EQ(shell("SELECT meeting_id FROM import_sources;"), std::string(kOlderImport) + "\n");
}

TEST_F(ApplyDuplicates, TwoIdentitiesWithOneLabelLeaveTheLabelWithTheOlder) {
  EXPECT_EQ(loser_label("Unknown-0001", kLargeIdentity), "Unknown-0001-7QZK");
  EXPECT_EQ(loser_label("U", "AB"), "U-AB");

  // The label here is held by the newer identity: that one is renamed.
  shell(fmt::format("INSERT INTO identities (id, label) VALUES ('{}', 'Unknown-0001');", kLargeIdentity));
  EXPECT_EQ(apply(speakers_op(json::array({{{"id", kSmallIdentity}, {"label", "Unknown-0001"}}}), 5000)),
            Applied::done());
  const std::string labels = "SELECT id, label FROM identities ORDER BY id;";
  const auto expected = fmt::format("{}|Unknown-0001\n{}|Unknown-0001-7QZK\n", kSmallIdentity, kLargeIdentity);
  EXPECT_EQ(shell(labels), expected);
  EXPECT_TRUE(log_.contains("sync: two devices made the same unknown-speaker label; renamed one"));

  // The label here is held by the older identity: the incoming one is renamed.
  shell("DELETE FROM identities; DELETE FROM entity_versions; DELETE FROM meeting_speakers;" +
        fmt::format("INSERT INTO identities (id, label) VALUES ('{}', 'Unknown-0001');", kSmallIdentity));
  EXPECT_EQ(apply(speakers_op(json::array({{{"id", kLargeIdentity}, {"label", "Unknown-0001"}}}), 6000)),
            Applied::done());
  EXPECT_EQ(shell(labels), expected);
}

TEST_F(ApplyDuplicates, AnIdentityOlderThanItsVersionHereIsLeftOutWhileTheSpeakersAreWritten) {
  shell(fmt::format(
      "INSERT INTO identities (id, label) VALUES ('{}', 'Local');\n"
      "INSERT INTO entity_versions (entity, entity_id, hlc) VALUES ('identity', '{}', '{}');",
      kSmallIdentity, kSmallIdentity, peer_clock(9000).encode()));
  EXPECT_EQ(apply(speakers_op(json::array({{{"id", kSmallIdentity}, {"label", "Remote"}}}), 5000)), Applied::done());
  EXPECT_EQ(shell("SELECT label FROM identities; SELECT speaker_key, identity_id FROM meeting_speakers;"),
            fmt::format("Local\nmic:0|{}\n", kSmallIdentity));
}

}  // namespace
}  // namespace qarn_sync::apply::testing
