// Pulling: damaged, repeated, stale and split entries among good ones, a
// self-hosted relay whose log was replaced, and replies too large to take.
#include "client_devices.hpp"

namespace qarn_sync::client::testing {
namespace {

constexpr std::string_view kGoodBefore = "01J5ZQ8Y3W2M4N6P7R8S9T0P01";
constexpr std::string_view kGoodAfter = "01J5ZQ8Y3W2M4N6P7R8S9T0P02";
constexpr std::string_view kTarget = "01J5ZQ8Y3W2M4N6P7R8S9T0P03";
constexpr std::uint64_t kWall = 1'700'000'000'000;

std::string flip_last(std::string blob) {
  auto bytes = *from_base64(blob);
  bytes[bytes.size() / 2] ^= 0x01;
  return to_base64(bytes);
}

std::string cut_short(std::string blob) {
  auto bytes = *from_base64(blob);
  bytes.resize(bytes.size() - 5);
  return to_base64(bytes);
}

// A title long enough to travel in three pieces, made of three-byte
// characters so that a cut falls inside one.
std::string long_title() {
  std::string title;
  while (title.size() < 450'000) title += "€";
  return title;
}

struct BadEntry {
  std::string name;
  // The entries between the two good ones, made from the target op.
  std::function<std::vector<PushEntry>(const qarn_core::Key&, std::string_view device)> middle;
  std::optional<std::string> damaged;   // the status sentence
  bool unreadable_note = false;         // the sender noted as unreadable
  std::optional<std::string> title;     // the target meeting's title on B afterwards
};

class ClientPull : public RelayDevices {};

TEST_F(ClientPull, BadEntriesAmongGoodOnesAreSkippedAndTheRestApplied) {
  const auto whole = [](std::string title, std::uint64_t wall) {
    return [title, wall](const qarn_core::Key& key, std::string_view device) {
      return sealed_entries(key, meeting_op(kTarget, title, wall, device), device);
    };
  };
  const auto changed = [whole](std::function<std::string(std::string)> change) {
    return [whole, change](const qarn_core::Key& key, std::string_view device) {
      auto entries = whole("Bad", kWall + 5)(key, device);
      entries.front().blob = change(entries.front().blob);
      return entries;
    };
  };
  const std::vector<BadEntry> cases = {
      {"not base64", changed([](std::string) { return std::string("!!not base64!!"); }),
       "1 changes from the sync server could not be read. They may be damaged.", false, std::nullopt},
      {"flipped byte", changed(flip_last), std::nullopt, true, std::nullopt},
      {"cut short", changed(cut_short), std::nullopt, true, std::nullopt},
      {"another key",
       [](const qarn_core::Key&, std::string_view device) {
         return sealed_entries(group_key(99), meeting_op(kTarget, "Bad", kWall + 5, device), device);
       },
       std::nullopt, true, std::nullopt},
      {"repeated",
       [whole](const qarn_core::Key& key, std::string_view device) {
         auto entries = whole("Once", kWall + 5)(key, device);
         entries.push_back(entries.front());
         return entries;
       },
       std::nullopt, false, "Once"},
      {"older after newer",
       [whole](const qarn_core::Key& key, std::string_view device) {
         auto entries = whole("Newer", kWall + 9)(key, device);
         auto older = whole("Older", kWall + 3)(key, device);
         entries.insert(entries.end(), older.begin(), older.end());
         return entries;
       },
       std::nullopt, false, "Newer"},
      {"pieces served 2, 0, 1",
       [whole](const qarn_core::Key& key, std::string_view device) {
         auto entries = whole(long_title(), kWall + 5)(key, device);
         EXPECT_EQ(entries.size(), 3u);
         if (entries.size() == 3) std::swap(entries[0], entries[2]), std::swap(entries[1], entries[2]);
         return entries;
       },
       std::nullopt, false, long_title()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devices_.clear();
    relay_.reset();
    start_relay(std::nullopt);
    auto& a = join("a");
    auto& b = join("b");
    auto& c_device = join("c");
    const auto& key = a.config.key;
    const auto& a_id = a.config.device_id;
    const auto& c_id = c_device.config.device_id;
    ASSERT_TRUE(relay_push(sealed_entries(key, meeting_op(kGoodBefore, "Good 1", kWall, a_id), a_id), a));
    ASSERT_TRUE(relay_push(c.middle(key, c_id), c_device));
    ASSERT_TRUE(relay_push(sealed_entries(key, meeting_op(kGoodAfter, "Good 2", kWall, a_id), a_id), a));

    auto pulled = pull(b);
    ASSERT_TRUE(pulled) << pulled.error().message();
    EXPECT_TRUE(pulled->complete);
    EXPECT_EQ(b.shell("SELECT title FROM meetings WHERE id IN ('" + std::string(kGoodBefore) + "', '" +
                      std::string(kGoodAfter) + "') ORDER BY id;"),
              "Good 1\nGood 2\n");
    const auto target = b.shell("SELECT title FROM meetings WHERE id = '" + std::string(kTarget) + "';");
    EXPECT_EQ(target, c.title ? *c.title + "\n" : "");
    EXPECT_EQ(b.shell("SELECT COUNT(*) FROM sync_fragments;"), "0\n");
    const auto shown = b.client->status().error;
    if (c.unreadable_note) {
      ASSERT_TRUE(shown);
      EXPECT_TRUE(unreadable::is_sentence(*shown)) << *shown;
    } else {
      EXPECT_EQ(shown, c.damaged);
    }
    EXPECT_EQ(b.shell("SELECT key FROM sync_state WHERE key LIKE 'unreadable:%';"),
              c.unreadable_note ? "unreadable:" + c_id + "\n" : "");
    // The position moved past every entry.
    EXPECT_EQ(b.shell("SELECT value FROM sync_state WHERE key = 'pull_after';"),
              std::to_string(relay_->log().back().seq) + "\n");
  }
}

TEST_F(ClientPull, ASelfHostedLogShorterThanThePositionIsReadFromTheStart) {
  auto& b = join("b");
  ASSERT_TRUE(pull(b));
  relay_->clear_requests();
  b.shell("INSERT INTO sync_state (key, value) VALUES ('pull_after', ' +97 ') "
          "ON CONFLICT (key) DO UPDATE SET value = excluded.value;");
  relay_->fail({.method = "GET", .path_prefix = "/v1/ops", .status = 200, .body = R"({"ops": [], "head": 40})"});
  auto pulled = pull(b);
  ASSERT_TRUE(pulled) << pulled.error().message();
  const auto pulls = requests_to("GET", "/v1/ops");
  ASSERT_EQ(pulls.size(), 2u);
  EXPECT_NE(pulls[0].target.find("after=+%2B97+&"), std::string::npos) << pulls[0].target;
  EXPECT_NE(pulls[1].target.find("after=0&"), std::string::npos) << pulls[1].target;
}

TEST_F(ClientPull, AReplyTooLargeIsAskedForAgainInHalves) {
  auto& a = join("a");
  auto& b = join("b");
  std::vector<PushEntry> entries;
  for (int i = 0; i < 4; ++i) {
    auto op = meeting_op(fmt::format("01J5ZQ8Y3W2M4N6P7R8S9T0Q0{}", i), "Big", kWall + i, a.config.device_id);
    auto made = sealed_entries(a.config.key, op, a.config.device_id);
    entries.insert(entries.end(), made.begin(), made.end());
  }
  ASSERT_TRUE(relay_push(entries, a));
  // The first two asks are answered with more than the transport takes.
  relay_->fail({.method = "GET", .path_prefix = "/v1/ops", .times = 2, .status = 200,
                .body = std::string(kMaxReplyBytes + 10, ' ')});
  auto pulled = pull(b);
  ASSERT_TRUE(pulled) << pulled.error().message();
  EXPECT_EQ(b.shell("SELECT COUNT(*) FROM meetings;"), "4\n");
  const auto pulls = requests_to("GET", "/v1/ops");
  ASSERT_GE(pulls.size(), 3u);
  EXPECT_NE(pulls[0].target.find("limit=500"), std::string::npos);
  EXPECT_NE(pulls[1].target.find("limit=250"), std::string::npos);
  EXPECT_NE(pulls[2].target.find("limit=125"), std::string::npos);
  // After a page that fitted, whole pages again.
  if (pulls.size() > 3) {
    EXPECT_NE(pulls[3].target.find("limit=500"), std::string::npos);
  }
}

TEST(ClientSentences, UnreadableSentencesAreToldFromOtherErrors) {
  EXPECT_TRUE(is_unreadable_sentence("12 changes from the sync server could not be read. They may be damaged."));
  EXPECT_FALSE(is_unreadable_sentence(" changes from the sync server could not be read. They may be damaged."));
  EXPECT_FALSE(is_unreadable_sentence("1a2 changes from the sync server could not be read. They may be damaged."));
  EXPECT_EQ(damaged_sentence(2), "2 changes from the sync server could not be read. They may be damaged.");
}

}  // namespace
}  // namespace qarn_sync::client::testing
