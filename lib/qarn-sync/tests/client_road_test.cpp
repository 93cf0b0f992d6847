// Two data folders converge through the TLS test relay: what one device
// makes reaches the others, and concurrent edits settle on the later clock.
#include <thread>

#include "client_devices.hpp"
#include "qarn_core/time/clock.hpp"

namespace qarn_sync::client::testing {
namespace {

constexpr std::string_view kRoadMeeting = "01J5ZQ8Y3W2M4N6P7R8S9T0R01";

json polling_relay() {
  return {{"version", 2},         {"long_poll", false},    {"poll_hint_s", 5}, {"max_push_ops", 100},
          {"push_hint_bytes", 3145728}, {"max_part_bytes", 8389632}};
}

class ClientRoad : public RelayDevices {
 protected:
  void SetUp() override { start_relay(polling_relay()); }

  // A meeting made on A that B holds too.
  void share_meeting(Device& a, Device& b) {
    a.shell(meeting_sql(kRoadMeeting, "First"));
    ASSERT_TRUE(cycle(a));
    ASSERT_TRUE(cycle(b));
  }
  void rename(Device& device, std::string_view title) {
    device.shell(fmt::format("UPDATE meetings SET title = '{}' WHERE id = '{}';", title, kRoadMeeting));
  }
  std::string title_on(Device& device) {
    return device.shell(fmt::format("SELECT title FROM meetings WHERE id = '{}';", kRoadMeeting));
  }
};

TEST_F(ClientRoad, AMeetingAndItsTranscriptReachTheOtherFoldersEqual) {
  auto& a = join("a");
  auto& b = join("b");
  auto& c = join("c");
  a.shell(meeting_sql(kRoadMeeting, "Planning") +
          fmt::format("INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text) VALUES "
                      "('01J5ZQ8Y3W2M4N6P7R8S9T0R02', '{0}', 'mic', 'S1', 0, 900, 'Grüße aus Köln'), "
                      "('01J5ZQ8Y3W2M4N6P7R8S9T0R03', '{0}', 'system', 'S2', 900, 1800, 'hello');"
                      "INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, conf) VALUES "
                      "('{0}', 'mic', 0, 0, 400, 'Grüße', 0.9), ('{0}', 'mic', 1, 400, 900, 'aus', 0.8);",
                      kRoadMeeting) +
          meeting_sql("01J5ZQ8Y3W2M4N6P7R8S9T0R04", "Retro") + meeting_sql("01J5ZQ8Y3W2M4N6P7R8S9T0R05", "Standup"));
  ASSERT_TRUE(cycle(a)) << "a";
  ASSERT_TRUE(cycle(b)) << "b";
  EXPECT_EQ(b.shell(fmt::format("SELECT title FROM meetings WHERE id = '{}';", kRoadMeeting)), "Planning\n");
  EXPECT_EQ(a.synced_dump(), b.synced_dump());
  EXPECT_EQ(b.client->status().pending, 0u);

  // C was offline meanwhile and reads the log two entries a page.
  relay_->damage_pages({.page_size = 2});
  relay_->clear_requests();
  auto pulled = pull(c);
  ASSERT_TRUE(pulled) << pulled.error().message();
  EXPECT_TRUE(pulled->complete);
  EXPECT_GT(requests_to("GET", "/v1/ops").size(), 1u);
  EXPECT_EQ(a.synced_dump(), c.synced_dump());
}

TEST_F(ClientRoad, RenamesMadeApartSettleOnTheLaterClock) {
  auto& a = join("a");
  auto& b = join("b");
  share_meeting(a, b);
  rename(a, "Named on A");
  ASSERT_TRUE(a.client->status().pending > 0);
  auto stamped_a = outbox::stamp_all(*a.db);
  ASSERT_TRUE(stamped_a);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  rename(b, "Named on B");
  ASSERT_TRUE(cycle(b));
  ASSERT_TRUE(cycle(a));
  ASSERT_TRUE(cycle(b));
  EXPECT_EQ(title_on(a), "Named on B\n");
  EXPECT_EQ(title_on(b), "Named on B\n");
  EXPECT_EQ(a.synced_dump(), b.synced_dump());
}

// B's rename waits while B's program is closed; A renames later. A third
// device's clock runs an hour ahead, and its op comes first in the log. B's
// first pull must not date B's older rename after that op, above A's newer
// one: both settle on A's rename.
TEST_F(ClientRoad, AnEditMadeWhileClosedLosesToANewerOneAfterAClockAhead) {
  auto& a = join("a");
  auto& b = join("b");
  auto& c = join("c");
  share_meeting(a, b);
  rename(b, "Named on B");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  rename(a, "Named on A later");
  const auto ahead = static_cast<std::uint64_t>(qarn_core::now_ms()) + 3'600'000;
  ASSERT_TRUE(relay_push(sealed_entries(c.config.key, meeting_op("01J5ZQ8Y3W2M4N6P7R8S9T0R06", "Ahead", ahead,
                                                                  c.config.device_id),
                                        c.config.device_id),
                         c));
  ASSERT_TRUE(cycle(a));

  // B's program starts; a pull comes first (the job lease's catch-up does
  // that).
  make_client(b);
  auto pulled = pull(b);
  ASSERT_TRUE(pulled) << pulled.error().message();
  ASSERT_TRUE(cycle(b));
  ASSERT_TRUE(cycle(a));
  EXPECT_EQ(title_on(b), "Named on A later\n");
  EXPECT_EQ(title_on(a), "Named on A later\n");
  EXPECT_EQ(a.synced_dump(), b.synced_dump());
}

}  // namespace
}  // namespace qarn_sync::client::testing
