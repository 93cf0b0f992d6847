// The recordings worker: failed rounds back off 30, 60 and 120 s; asking for
// a meeting's recordings respects this device's choice; an asked-for meeting
// is downloaded by the running worker and reported; the sweep of removed
// meetings never follows a meetings folder that is a link.
#include "blob_fixture.hpp"
#include "file_text.hpp"
#include "qarn_sync/blob_worker.hpp"
#include "qarn_sync/selection.hpp"

namespace qarn_sync::blob_worker {
namespace {

using blobs::testing::BlobTransfers;
using blobs::testing::kBlobMeeting;
using client::testing::drive;

class Unreachable final : public Transport {
 public:
  qarn_core::Awaitable<Result<Response>> send(Request) override {
    co_return std::unexpected(SyncError::unreachable("the relay is away"));
  }
  std::optional<std::filesystem::path> local_dir() const override { return std::nullopt; }
};

// The worker's task to its end, as a value `drive` can wait for.
qarn_core::Awaitable<bool> worker_ran(std::shared_ptr<BlobWorker> worker, client::CancelToken token) {
  auto running = worker->run(std::move(token));
  co_await std::move(running);
  co_return true;
}

class BlobWorkerRounds : public BlobTransfers {
 protected:
  void choose(bool recordings, RecordingsMode mode) {
    Selection chosen;
    chosen.recordings = recordings;
    ASSERT_TRUE(selection::set(*device().db, chosen));
    ASSERT_TRUE(selection::set_recordings_mode(*device().db, mode));
  }
};

TEST_F(BlobWorkerRounds, FailedRoundsWaitThirtySixtyAndOneHundredTwentySeconds) {
  auto clock = std::make_shared<client::testing::TestClock>();
  auto client = client::SyncClient::create(device().config, device().db, std::make_shared<Unreachable>(), io_.get_executor(),
                                   clock);
  ASSERT_TRUE(client);
  auto worker = BlobWorker::make(*client, make_jobs(), io_.get_executor(), clock);
  client::CancelToken token;
  clock->on_sleep = [&](std::size_t count) {
    if (count == 3) token.cancel();
  };
  EXPECT_TRUE(drive(io_, worker_ran(worker, token)));
  EXPECT_EQ(clock->sleeps, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(30), std::chrono::seconds(60),
                                                                     std::chrono::seconds(120)}));
}

// While transfers must wait each round ends at once and the next comes 5 s
// later, and no discovery runs.
TEST_F(BlobWorkerRounds, HeldRoundsComeEveryFiveSecondsWithoutDiscovery) {
  auto clock = std::make_shared<client::testing::TestClock>();
  auto worker = BlobWorker::make(device().client, make_jobs(), io_.get_executor(), clock);
  gate_->hold = true;
  worker->poke();
  client::CancelToken token;
  clock->on_sleep = [&](std::size_t count) {
    if (count == 2) token.cancel();
  };
  EXPECT_TRUE(drive(io_, worker_ran(worker, token)));
  EXPECT_EQ(clock->sleeps, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(5), std::chrono::seconds(5)}));
  EXPECT_FALSE(worker->state().last_discovery);
}

TEST_F(BlobWorkerRounds, AskingForRecordingsFollowsThisDevicesChoice) {
  auto worker = BlobWorker::make(device().client, make_jobs(), io_.get_executor());
  struct Case {
    bool recordings;
    RecordingsMode mode;
    std::optional<std::string_view> refusal;
  };
  for (const auto& c : {Case{false, RecordingsMode::Auto, kRecordingsNotSynced},
                        Case{true, RecordingsMode::Off, kDownloadsOff},
                        Case{true, RecordingsMode::OnDemand, std::nullopt}}) {
    choose(c.recordings, c.mode);
    add_meeting(kBlobMeeting, 5000);
    auto asked = worker->request_download(kBlobMeeting);
    if (c.refusal) {
      ASSERT_FALSE(asked);
      EXPECT_EQ(asked.error().message(), *c.refusal);
    } else {
      EXPECT_TRUE(asked) << asked.error().message();
      EXPECT_EQ(worker->state().requested, std::set<std::string>{std::string(kBlobMeeting)});
    }
    device().shell("DELETE FROM meetings;");
  }
}

// The meeting's recording was uploaded and its local file lost; the user
// asks for it with background downloads held, and the running worker brings
// it back and reports the meeting.
TEST_F(BlobWorkerRounds, AnAskedForMeetingIsDownloadedAndReported) {
  const auto original = blobs::testing::audio_bytes(90'000, 3);
  auto up = make_jobs({.part_bytes = 65'536});
  const auto blob = queued_mic(up, original);
  ASSERT_TRUE(run(up, blob));
  const auto file = recording_path(kBlobMeeting, "mic.flac");
  std::filesystem::remove(file);
  choose(true, RecordingsMode::Auto);

  auto worker = BlobWorker::make(device().client, make_jobs(), io_.get_executor(), device().clock);
  std::vector<std::string> reported;
  client::CancelToken token;
  worker->with_on_downloaded([&](const std::string& meeting) {
    reported.push_back(meeting);
    token.cancel();
  });
  ASSERT_TRUE(worker->request_download(kBlobMeeting));
  EXPECT_TRUE(drive(io_, worker_ran(worker, token)));
  EXPECT_EQ(reported, std::vector<std::string>{std::string(kBlobMeeting)});
  EXPECT_EQ(qarn_test::file_text(file), original);
  auto status = worker->status();
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->problem);
  EXPECT_EQ(status->counts.downloads, 0);
}

TEST_F(BlobWorkerRounds, AMeetingsFolderThatIsALinkIsKept) {
  qarn_test::TempDir elsewhere{"qarn-blob-link-target"};
  const auto target = elsewhere / std::string(kBlobMeeting);
  std::filesystem::create_directories(target);
  std::ofstream(target / "mic.flac") << "keep";
  std::filesystem::create_directory_symlink(elsewhere.path(), device().dir / "meetings");
  device().shell(fmt::format("INSERT INTO sync_removed_meetings (id, removed_ms) VALUES ('{}', 1);", kBlobMeeting));

  auto removed = remove_meeting_dir(device().dir.path(), kBlobMeeting);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "the meetings folder is a link");
  auto swept = sweep_removed(*device().db, device().dir.path());
  ASSERT_TRUE(swept);
  EXPECT_EQ(*swept, 0u);
  EXPECT_TRUE(std::filesystem::exists(target / "mic.flac"));
  EXPECT_EQ(device().shell("SELECT count(*) FROM sync_removed_meetings;"), "1\n");

  // A real meetings folder: the removed meeting's folder goes, and so does
  // its marker.
  std::filesystem::remove(device().dir / "meetings");
  std::filesystem::create_directories(device().dir / "meetings" / std::string(kBlobMeeting));
  swept = sweep_removed(*device().db, device().dir.path());
  ASSERT_TRUE(swept);
  EXPECT_EQ(*swept, 1u);
  EXPECT_FALSE(std::filesystem::exists(device().dir / "meetings" / std::string(kBlobMeeting)));
  EXPECT_EQ(device().shell("SELECT count(*) FROM sync_removed_meetings;"), "0\n");

  // A meeting's entry that is a link goes as a link; what it points at stays.
  std::filesystem::create_directory_symlink(elsewhere / std::string(kBlobMeeting),
                                            device().dir / "meetings" / std::string(kBlobMeeting));
  device().shell(fmt::format("INSERT INTO sync_removed_meetings (id, removed_ms) VALUES ('{}', 2);", kBlobMeeting));
  swept = sweep_removed(*device().db, device().dir.path());
  ASSERT_TRUE(swept);
  EXPECT_EQ(*swept, 1u);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(device().dir / "meetings" / std::string(kBlobMeeting))));
  EXPECT_TRUE(std::filesystem::exists(target / "mic.flac"));
}

}  // namespace
}  // namespace qarn_sync::blob_worker
