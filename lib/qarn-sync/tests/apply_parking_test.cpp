#include <gtest/gtest.h>

#include <fmt/core.h>

#include "apply_library.hpp"
#include "qarn_sync/base64.hpp"
#include "qarn_sync/selection.hpp"

namespace qarn_sync::apply::testing {
namespace {

constexpr std::string_view kParkMeeting = "01J5ZQ8Y3W2M4N6P7R8S9T0D01";
constexpr std::string_view kParkMark = "01J5ZQ8Y3W2M4N6P7R8S9T0D02";
constexpr std::string_view kParkPerson = "01J5ZQ8Y3W2M4N6P7R8S9T0D03";
constexpr std::string_view kParkDictation = "01J5ZQ8Y3W2M4N6P7R8S9T0D04";

Op mark_op(std::uint64_t wall) {
  const json mark = {{"id", kParkMark}, {"meeting_id", kParkMeeting}, {"at_ms", 5},
                     {"kind", "mark"},  {"created_at", 1}};
  return value_op(EntityKind::MeetingMark, kParkMark, {{"meeting_marks", json::array({mark})}}, wall);
}

Op parked_meeting_op(std::string_view title, std::uint64_t wall) {
  return value_op(EntityKind::Meeting, kParkMeeting, {{"meetings", json::array({meeting_row(kParkMeeting, title)})}},
                  wall);
}

Op sample_op(std::string_view id, std::string_view owner, std::uint64_t wall) {
  const json sample = {{"id", id},
                       {"owner_kind", "person"},
                       {"owner_id", owner},
                       {"cluster_key", "c"},
                       {"nonce", to_base64(std::vector<std::uint8_t>{1})},
                       {"ciphertext", to_base64(std::vector<std::uint8_t>{2})}};
  return value_op(EntityKind::VoiceSample, id, {{"voice_samples", json::array({sample})}}, wall);
}

class ApplyParking : public ApplyLibrary {
 protected:
  void park_all(const std::vector<Op>& ops, std::string_view reason = "waits") {
    auto done = db_.with_tx([&](qarn_core::Conn& conn) -> Result<void> {
      for (const auto& op : ops) QARN_CHECK(park(conn, op, reason));
      return {};
    });
    ASSERT_TRUE(done) << done.error().message();
  }
};

TEST_F(ApplyParking, ARowThatArrivesBeforeTheRowItNeedsWaitsUntilThatArrives) {
  const auto mark = mark_op(2000);
  EXPECT_EQ(apply(mark), Applied::parked("FOREIGN KEY constraint failed"));
  EXPECT_TRUE(log_.contains(
      "sync: parked an op for meeting_mark (FOREIGN KEY constraint failed); it is retried on every pull"));
  EXPECT_EQ(shell("SELECT op_id, hlc, reason FROM sync_parked; SELECT count(*) FROM entity_versions WHERE entity = "
                  "'meeting_mark'; SELECT count(*) FROM sync_state WHERE key = 'applying';"),
            fmt::format("{}|{}|FOREIGN KEY constraint failed\n0\n0\n", mark.op_id, mark.hlc.encode()));

  EXPECT_EQ(retry(), std::optional<std::size_t>(0));
  EXPECT_EQ(shell("SELECT count(*) FROM sync_parked;"), "1\n");

  EXPECT_EQ(apply(parked_meeting_op("Plan", 1000)), Applied::done());
  EXPECT_EQ(retry(), std::optional<std::size_t>(1));
  EXPECT_EQ(shell("SELECT count(*) FROM sync_parked; SELECT id FROM meeting_marks;"),
            "0\n" + std::string(kParkMark) + "\n");
}

TEST_F(ApplyParking, ParkingAgainKeepsTheFirstTimeAndReplacesTheReason) {
  const auto op = mark_op(2000);
  park_all({op}, "first");
  shell("UPDATE sync_parked SET parked_at = 7;");
  park_all({op}, "second");
  EXPECT_EQ(shell("SELECT parked_at, reason, op FROM sync_parked;"), "7|second|" + write_op(op) + "\n");
}

TEST_F(ApplyParking, AtMostFiveHundredVoiceSamplesWaitAndTheOldestGoesFirst) {
  std::vector<Op> waiting;
  for (std::uint64_t n = 0; n < kParkedVoiceSampleCap; ++n)
    waiting.push_back(sample_op(qarn_core::new_id(), kParkPerson, 1000 + n));
  park_all(waiting);
  EXPECT_FALSE(log_.contains("sync: dropped"));

  EXPECT_EQ(apply(sample_op(qarn_core::new_id(), kParkPerson, 9000)),
            Applied::parked("a voice sample waits for its person"));
  EXPECT_TRUE(log_.contains("sync: dropped 1 parked voice samples whose speaker never arrived (at most 500 wait)"));
  EXPECT_EQ(shell(fmt::format("SELECT count(*) FROM sync_parked; SELECT count(*) FROM sync_parked WHERE op_id = '{}';",
                              waiting.front().op_id)),
            "500\n0\n");
}

TEST_F(ApplyParking, AParkedOpThatIsDamagedIsDroppedWithoutHoldingUpTheOthers) {
  auto not_an_id = parked_meeting_op("Bad", 1500);
  not_an_id.op_id = "not-a-ulid";
  const auto cut = write_op(mark_op(1000));
  park_all({parked_meeting_op("Plan", 2000), not_an_id});
  shell(fmt::format("INSERT INTO sync_parked (op_id, hlc, op, reason, parked_at) VALUES ('{}', '{}', '{}', 'x', 1);",
                    qarn_core::new_id(), peer_clock(500).encode(), cut.substr(0, cut.size() / 2)));

  EXPECT_EQ(retry(), std::optional<std::size_t>(1));
  EXPECT_TRUE(log_.contains("sync: dropped a parked op: a parked op is damaged"));
  EXPECT_TRUE(log_.contains("sync: dropped a parked op: an op id is not a ULID"));
  EXPECT_EQ(shell("SELECT count(*) FROM sync_parked; SELECT title FROM meetings;"), "0\nPlan\n");
}

TEST_F(ApplyParking, OpsOfCategoriesNotSelectedOrWithoutTheVoiceKeyStayParked) {
  const json dictation = {{"id", kParkDictation}, {"created_at", 1}, {"text", "hi"},
                          {"output", "typed"},    {"audio_ms", 1},  {"latency_ms", 1}};
  shell("INSERT INTO people (id, name, color_idx) VALUES ('01J5ZQ8Y3W2M4N6P7R8S9T0D03', 'Ada', 1);");
  park_all({value_op(EntityKind::Dictation, kParkDictation, {{"dictations", json::array({dictation})}}, 1000),
            sample_op(qarn_core::new_id(), kParkPerson, 1100)});
  ASSERT_TRUE(selection::set(db_, Selection{.history = false}));

  EXPECT_EQ(retry(false), std::optional<std::size_t>(0));
  EXPECT_EQ(shell("SELECT count(*) FROM sync_parked;"), "2\n");

  ASSERT_TRUE(selection::set(db_, Selection{}));
  EXPECT_EQ(retry(false), std::optional<std::size_t>(1));
  EXPECT_EQ(shell("SELECT json_extract(op, '$.entity') FROM sync_parked; SELECT text FROM dictations;"),
            "voice_sample\nhi\n");
  EXPECT_EQ(retry(true), std::optional<std::size_t>(1));
  EXPECT_EQ(shell("SELECT count(*) FROM sync_parked; SELECT count(*) FROM voice_samples;"), "0\n1\n");
}

TEST_F(ApplyParking, ParkedOpsOfOneEntityApplyOldestFirstSoTheNewestStays) {
  park_all({parked_meeting_op("Newer", 3000), parked_meeting_op("Older", 2000)});
  EXPECT_EQ(retry(), std::optional<std::size_t>(2));
  EXPECT_EQ(shell("SELECT title FROM meetings;"), "Newer\n");
}

TEST_F(ApplyParking, ACheckThatSaysStopChangesNothing) {
  park_all({parked_meeting_op("Plan", 2000)});
  const auto before = dump();
  const Check stop = [](qarn_core::Conn&) -> Result<bool> { return false; };

  auto retried = retry_parked_while(db_, stop, true);
  ASSERT_TRUE(retried);
  EXPECT_EQ(*retried, std::nullopt);
  auto applied = remote_while(db_, prepared_, parked_meeting_op("Other", 2500), stop, nothing_after_);
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied, std::nullopt);
  EXPECT_EQ(dump(), before);
}

TEST_F(ApplyParking, AFailedAfterStepRollsTheOpBack) {
  const auto before = dump();
  const After failing = [](qarn_core::Conn&) -> Result<void> {
    return std::unexpected(SyncError::protocol("position not saved"));
  };
  auto applied = remote_while(db_, prepared_, parked_meeting_op("Plan", 2000), go_on_, failing);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message(), "position not saved");
  EXPECT_EQ(dump(), before);
}

}  // namespace
}  // namespace qarn_sync::apply::testing
