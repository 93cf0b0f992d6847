// Two data folders sync through one shared folder with the real sync client:
// what one device makes reaches the other, a batch the drive delivers late is
// applied when it comes, and nothing readable of the library lies in the
// folder.
#include <cstdlib>

#include "client_devices.hpp"
#include "qarn_sync/folder/relay.hpp"
#include "qarn_sync/folder/setup.hpp"

namespace qarn_sync::client::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFolderMeeting = "01J5ZQ8Y3W2M4N6P7R8S9T0F01";

class FolderRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_);
    std::ofstream(root_ / folder::setup::kGroupFile) << folder::setup::write_group_file({1, group_, 1});
  }

  Device& join(const std::string& name) {
    auto& device = devices_.emplace_back();
    auto db = qarn_core::Db::open(device.dir / "corvane.db");
    EXPECT_TRUE(db);
    device.db = std::make_shared<qarn_core::Db>(std::move(*db));
    device.config = folder::setup::config(root_, group_, group_key(7));
    auto saved = device.config.save(device.dir.path(), *device.db);
    EXPECT_TRUE(saved) << saved.error().message();
    folder::FolderOptions options;
    options.name = name;
    options.executor = "laptop";
    options.local_dir = device.dir.path();
    options.writer = true;
    auto transport = folder::FolderRelay::open(root_, device.config, std::move(options));
    EXPECT_TRUE(transport) << transport.error().message();
    auto made = SyncClient::create(device.config, device.db, *transport, io_.get_executor(), device.clock);
    EXPECT_TRUE(made) << made.error().message();
    device.client = *made;
    return device;
  }

  Result<void> cycle(Device& device) { return drive(io_, device.client->cycle(CancelToken())); }
  fs::path ops_of(const Device& device) const { return root_ / "ops" / device.config.device_id; }

  asio::io_context io_;
  qarn_test::TempDir shared_{"qarn-folder-road"};
  fs::path root_ = shared_.path() / "Orvek Sync";
  std::string group_ = qarn_core::new_id();
  std::deque<Device> devices_;
};

TEST_F(FolderRoad, AMeetingReachesTheOtherFolderAndALateBatchIsApplied) {
  auto& a = join("A");
  auto& b = join("B");
  a.shell(meeting_sql(kFolderMeeting, "Quarterly Zebrafish") +
          fmt::format("INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text) VALUES "
                      "('01J5ZQ8Y3W2M4N6P7R8S9T0F02', '{0}', 'mic', 'S1', 0, 900, 'Grüße aus Köln');"
                      "INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, conf) VALUES "
                      "('{0}', 'mic', 0, 0, 400, 'Grüße', 0.9);",
                      kFolderMeeting));
  ASSERT_TRUE(cycle(a));
  ASSERT_TRUE(cycle(b));
  EXPECT_EQ(b.shell(fmt::format("SELECT title FROM meetings WHERE id = '{}';", kFolderMeeting)),
            "Quarterly Zebrafish\n");
  EXPECT_EQ(a.synced_dump(), b.synced_dump());

  // The drive holds back A's next batch and brings the one after first.
  const auto before = std::set<fs::path>(fs::directory_iterator(ops_of(a)), fs::directory_iterator());
  a.shell(meeting_sql("01J5ZQ8Y3W2M4N6P7R8S9T0F03", "Held back"));
  ASSERT_TRUE(cycle(a));
  fs::path held;
  for (const auto& entry : fs::directory_iterator(ops_of(a)))
    if (!before.contains(entry.path())) held = entry.path();
  ASSERT_FALSE(held.empty());
  const auto aside = shared_.path() / "held.ops";
  fs::rename(held, aside);
  a.shell(meeting_sql("01J5ZQ8Y3W2M4N6P7R8S9T0F04", "After it"));
  ASSERT_TRUE(cycle(a));
  ASSERT_TRUE(cycle(b));
  EXPECT_EQ(b.shell("SELECT COUNT(*) FROM meetings;"), "1\n") << "nothing of A passes the missing batch";
  fs::rename(aside, held);
  ASSERT_TRUE(cycle(b));
  EXPECT_EQ(b.shell("SELECT COUNT(*) FROM meetings;"), "3\n");
  EXPECT_EQ(a.synced_dump(), b.synced_dump());

  const std::string grep = "grep -rq 'Zebrafish' '" + root_.string() + "'";
  EXPECT_EQ(WEXITSTATUS(std::system(grep.c_str())), 1) << "a meeting title lies readable in the folder";
}

}  // namespace
}  // namespace qarn_sync::client::testing
