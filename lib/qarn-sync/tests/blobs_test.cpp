#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>

#include "lib/qarn-core/tests/test_support.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_sync/blobs.hpp"

namespace qarn_sync::blobs {
namespace {

using qarn_core::testing::TempDir;

constexpr std::string_view kBlobMeetingA = "01J5ZQ8Y3W2M4N6P7R8S9T0B01";
constexpr std::string_view kBlobMeetingB = "01J5ZQ8Y3W2M4N6P7R8S9T0B02";

std::array<std::uint8_t, kSyncKeyBytes> sync_key_of(std::uint8_t fill) {
  std::array<std::uint8_t, kSyncKeyBytes> key{};
  key.fill(fill);
  return key;
}

// Two meetings with a recording each, one transfer of every direction and
// state, a tracks mark and a sent and an unsent tracks op, as a device of the
// old group leaves them.
const char* const kTransferRows = R"sql(
INSERT INTO meetings (id, started_at, source, origin_device, status) VALUES
  ('01J5ZQ8Y3W2M4N6P7R8S9T0B01', 1, 'mic', 'dev', 'ready'),
  ('01J5ZQ8Y3W2M4N6P7R8S9T0B02', 1, 'mic', 'dev', 'ready');
INSERT INTO track_blobs (meeting_id, file, blob_id, bytes, sha256, part_bytes, parts) VALUES
  ('01J5ZQ8Y3W2M4N6P7R8S9T0B01', 'mic.flac', 'blob-a', 1, 'x', 1, 1),
  ('01J5ZQ8Y3W2M4N6P7R8S9T0B02', 'mic.flac', 'blob-b', 1, 'x', 1, 1);
INSERT INTO sync_blobs (blob_id, direction, meeting_id, file, state, created_ms, updated_ms) VALUES
  ('blob-a', 'up', '01J5ZQ8Y3W2M4N6P7R8S9T0B01', 'mic.flac', 'queued', 1, 1),
  ('blob-b', 'down', '01J5ZQ8Y3W2M4N6P7R8S9T0B02', 'mic.flac', 'active', 1, 1),
  ('blob-c', 'down', '01J5ZQ8Y3W2M4N6P7R8S9T0B02', 'system.flac', 'done', 1, 1),
  ('blob-d', 'delete', '01J5ZQ8Y3W2M4N6P7R8S9T0B01', 'old.flac', 'queued', 1, 1);
INSERT INTO sync_dirty (entity, entity_id, changed_at) VALUES ('tracks', '01J5ZQ8Y3W2M4N6P7R8S9T0B01', 5);
INSERT INTO sync_outbox (op_id, created_at, sent, entity, entity_id, hlc, body) VALUES
  ('op-sent', 1, 1, 'tracks', '01J5ZQ8Y3W2M4N6P7R8S9T0B01', 'h', '{}'),
  ('op-unsent', 1, 0, 'tracks', '01J5ZQ8Y3W2M4N6P7R8S9T0B01', 'h', '{}'),
  ('op-meeting', 1, 0, 'meeting', '01J5ZQ8Y3W2M4N6P7R8S9T0B01', 'h', '{}');
INSERT INTO sync_state (key, value) VALUES ('enabled', '1');
)sql";

class BlobLibrary : public ::testing::Test {
 protected:
  std::string shell(const std::string& sql) { return qarn_core::testing::sqlite_shell(dir_, sql); }
  Result<bool> enter(std::string_view name, std::uint8_t key_fill) {
    const auto key = sync_key_of(key_fill);
    return db_.with_tx([&](qarn_core::Conn& conn) { return enter_group_in(conn, name, key); });
  }
  void forget() {
    auto done = db_.with_tx([](qarn_core::Conn& conn) { return forget_group_in(conn); });
    ASSERT_TRUE(done) << done.error().message();
  }
  std::string transfer_state() {
    return shell(
        "SELECT 'blobs', blob_id, direction FROM sync_blobs ORDER BY blob_id, direction;\n"
        "SELECT 'tracks', meeting_id, file FROM track_blobs ORDER BY meeting_id;\n"
        "SELECT 'dirty', entity FROM sync_dirty;\n"
        "SELECT 'outbox', op_id FROM sync_outbox ORDER BY op_id;\n"
        "SELECT 'state', key, value FROM sync_state WHERE key IN ('applying', 'blobs_stale_parts');");
  }

  TempDir dir_;
  qarn_core::Db db_ = qarn_core::testing::open_fresh(dir_);
};

TEST_F(BlobLibrary, SwitchingToAnotherGroupForgetsTheOldGroupsTransfers) {
  shell(kTransferRows);
  const auto untouched = transfer_state();

  auto first = enter("log-1", 7);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_FALSE(*first);
  const auto key = shell("SELECT value FROM sync_state WHERE key = 'blobs_group';");
  EXPECT_EQ(key.size(), 33u) << key;  // 32 hexadecimal characters and the line end
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef\n"), std::string::npos) << key;
  EXPECT_EQ(transfer_state(), untouched);

  auto same = enter("log-1", 7);
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  EXPECT_EQ(transfer_state(), untouched);

  auto other_key = enter("log-1", 8);
  ASSERT_TRUE(other_key) << other_key.error().message();
  EXPECT_TRUE(*other_key);
  EXPECT_NE(shell("SELECT value FROM sync_state WHERE key = 'blobs_group';"), key);
  // The relay deletion already queued stays, and the rows that went queue no
  // new one and mark nothing; the unfinished download is a stale part.
  EXPECT_EQ(transfer_state(),
            "blobs|blob-d|delete\n"
            "outbox|op-meeting\n"
            "outbox|op-sent\n"
            "state|blobs_stale_parts|[[\"01J5ZQ8Y3W2M4N6P7R8S9T0B02\",\"mic.flac\"]]\n");

  auto other_name = enter("log-2", 8);
  ASSERT_TRUE(other_name);
  EXPECT_TRUE(*other_name);
}

TEST_F(BlobLibrary, ForgettingWhileApplyingKeepsTheCallersMarker) {
  shell(std::string(kTransferRows) + "INSERT INTO sync_state (key, value) VALUES ('applying', '1');");
  forget();
  EXPECT_EQ(shell("SELECT key FROM sync_state WHERE key = 'applying'; SELECT count(*) FROM track_blobs;"
                  "SELECT count(*) FROM sync_blobs WHERE direction = 'delete';"),
            "applying\n0\n1\n");
}

TEST_F(BlobLibrary, StalePartsFromTwoForgetsAreOneSortedListWithoutRepeats) {
  const auto b = std::string(kBlobMeetingB);
  const auto a = std::string(kBlobMeetingA);
  shell("INSERT INTO sync_blobs (blob_id, direction, meeting_id, file, state, created_ms, updated_ms) VALUES "
        "('x1', 'down', '" + b + "', 'mic.flac', 'queued', 1, 1), ('x2', 'down', '" + a +
        "', 'system.flac', 'failed', 1, 1);");
  forget();
  shell("INSERT INTO sync_blobs (blob_id, direction, meeting_id, file, state, created_ms, updated_ms) VALUES "
        "('x1', 'down', '" + b + "', 'mic.flac', 'queued', 1, 1), ('x3', 'down', '" + a +
        "', 'mic.flac', 'active', 1, 1);");
  forget();
  auto parts = db_.with_conn([](qarn_core::Conn& conn) { return stale_parts_in(conn); });
  ASSERT_TRUE(parts);
  const std::vector<MeetingFile> expected = {{a, "mic.flac"}, {a, "system.flac"}, {b, "mic.flac"}};
  EXPECT_EQ(*parts, expected);
}

TEST_F(BlobLibrary, RemovingStalePartsDeletesOnlyFilesOfCheckedNamesAndClearsTheList) {
  const auto folder = qarn_core::paths::meeting_dir_in(dir_.path(), kBlobMeetingA).value();
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "mic.flac.part") << "partial";
  std::ofstream(folder / "mic.flac") << "kept";
  std::filesystem::create_directories(dir_.path() / "meetings");
  std::ofstream(folder.parent_path() / "mix.flac.part") << "outside";
  const std::string list = std::string("[[\"") + std::string(kBlobMeetingA) +
                           "\",\"mic.flac\"],[\"" + std::string(kBlobMeetingA) +
                           "\",\"../mix.flac\"],[\"01J5ZQ8Y3W2M4N6P7R8S9T0B0\",\"mic.flac\"],[\"" +
                           std::string(kBlobMeetingB) + "\",\"mic.flac\"]]";
  shell("INSERT INTO sync_state (key, value) VALUES ('blobs_stale_parts', '" + list + "');");

  auto removed = remove_stale_parts(db_, dir_.path());
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_EQ(*removed, 4u);
  EXPECT_FALSE(std::filesystem::exists(folder / "mic.flac.part"));
  EXPECT_TRUE(std::filesystem::exists(folder / "mic.flac"));
  EXPECT_TRUE(std::filesystem::exists(folder.parent_path() / "mix.flac.part"));
  EXPECT_EQ(shell("SELECT count(*) FROM sync_state WHERE key = 'blobs_stale_parts';"), "0\n");

  // Nothing listed any more: nothing to do.
  EXPECT_EQ(remove_stale_parts(db_, dir_.path()).value(), 0u);
}

TEST_F(BlobLibrary, AStalePartListThatIsNotJsonReadsEmptyAndIsCleared) {
  shell("INSERT INTO sync_state (key, value) VALUES ('blobs_stale_parts', 'not json');");
  auto parts = db_.with_conn([](qarn_core::Conn& conn) { return stale_parts_in(conn); });
  ASSERT_TRUE(parts);
  EXPECT_TRUE(parts->empty());
  EXPECT_EQ(remove_stale_parts(db_, dir_.path()).value(), 0u);
  EXPECT_EQ(shell("SELECT count(*) FROM sync_state WHERE key = 'blobs_stale_parts';"), "0\n");
}

TEST_F(BlobLibrary, OnlyBlobsNoRowUsesAreQueuedForDeletion) {
  shell(std::string(kTransferRows) +
        "INSERT INTO sync_blobs (blob_id, direction, meeting_id, file, state, created_ms, updated_ms) VALUES "
        "('blob-gone', 'down', '01J5ZQ8Y3W2M4N6P7R8S9T0B01', 'system.flac', 'failed', 1, 1),"
        "('blob-d', 'down', '01J5ZQ8Y3W2M4N6P7R8S9T0B01', 'old.flac', 'active', 1, 1);");
  const std::vector<BlobFile> listed = {
      {"blob-b", "mic.flac"}, {"blob-gone", "system.flac"}, {"blob-d", "old.flac"}};
  auto queued = db_.with_tx([&](qarn_core::Conn& conn) { return queue_unused_in(conn, kBlobMeetingA, listed); });
  ASSERT_TRUE(queued) << queued.error().message();
  // blob-b is still used by the other meeting; blob-d already had its job.
  EXPECT_EQ(*queued, 1u);
  EXPECT_EQ(shell("SELECT blob_id, direction, state FROM sync_blobs WHERE blob_id IN ('blob-b', 'blob-gone', "
                  "'blob-d') ORDER BY blob_id, direction;"),
            "blob-b|down|active\nblob-d|delete|queued\nblob-d|down|active\nblob-gone|delete|queued\n");
}

TEST(RecordingNames, FileNamesAndKindsFollowTheTransferRule) {
  struct Case {
    std::string name;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"mic.flac", true},        {"system.flac", true},        {"mix.flac", true},
      {"a-b_c.d.flac", true},    {"com.flac", true},           {"com10.flac", true},
      {"LPTX.flac", true},       {std::string(59, 'a') + ".flac", true},
      {"mic.FLAC", false},       {".flac", false},             {"x..flac", false},
      {"con.flac", false},       {"Com1.flac", false},         {"lpt9.x.flac", false},
      {"mic file.flac", false},  {"a/mic.flac", false},        {"", false},
      {std::string(60, 'a') + ".flac", false},                 {"mic.fl\xc3\xa4" "c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_file_name(c.name), c.valid) << c.name;

  EXPECT_TRUE(valid_kind(std::nullopt));
  for (const char* kind : {"mic", "mixed", "system"}) EXPECT_TRUE(valid_kind(std::string(kind))) << kind;
  for (const char* kind : {"Mic", "", "sys"}) EXPECT_FALSE(valid_kind(std::string(kind))) << kind;
}

}  // namespace
}  // namespace qarn_sync::blobs
