// Downloading recordings: a second device fetches what the first uploaded,
// through the test relay and through a sync folder, and lands the same
// bytes; parts that do not open, a wrong whole-file digest, free space, a
// name the app refuses, a recording gone from the relay and parts that have
// not arrived in the sync folder yet.
#include "blob_fixture.hpp"
#include "file_text.hpp"
#include "folder_relay_fixture.hpp"
#include "qarn_sync/selection.hpp"

namespace qarn_sync::blobs::testing {
namespace {

// Forwards to another transport and lets the test change the answers to
// part requests.
class PartAnswers final : public Transport {
 public:
  explicit PartAnswers(std::shared_ptr<Transport> inner) : inner_(std::move(inner)) {}
  qarn_core::Awaitable<Result<Response>> send(Request request) override {
    const bool part = request.method == Method::Get && request.path.find("/parts/") != std::string::npos;
    auto sending = inner_->send(std::move(request));
    auto reply = co_await std::move(sending);
    if (part && reply && change) change(*reply);
    co_return reply;
  }
  std::optional<std::filesystem::path> local_dir() const override { return inner_->local_dir(); }
  std::function<void(Response&)> change;

 private:
  std::shared_ptr<Transport> inner_;
};

constexpr std::string_view kNotOpened = "A recording could not be read from your sync server.";
constexpr std::string_view kNoLongerThere = "This recording is no longer on your sync server.";
constexpr std::string_view kOnItsWay = "This recording is still on its way to your sync server.";

class BlobDownload : public BlobTransfers {
 protected:
  // Device a uploads a 150,000-byte mic recording in parts of 64 KiB, then
  // loses its local file: the same device downloads it back.
  void upload_and_lose_the_file() {
    auto up = make_jobs({.part_bytes = 65'536});
    const auto blob = queued_mic(up, original_);
    auto sent = run(up, blob);
    ASSERT_TRUE(sent) << sent.error().message();
    std::filesystem::remove(recording_path(kBlobMeeting, "mic.flac"));
    parts_ = std::make_shared<PartAnswers>(relay_transport());
    jobs_ = make_jobs({}, parts_);
    auto queued = jobs_->queue_download(kBlobMeeting);
    ASSERT_TRUE(queued) << queued.error().message();
    ASSERT_EQ(*queued, 1u);
    blob_ = down_blob();
  }

  std::string down_blob() {
    auto id = device().shell("SELECT blob_id FROM sync_blobs WHERE direction = 'down';");
    if (!id.empty()) id.pop_back();
    return id;
  }

  Result<JobResult> fetch() { return run(jobs_, blob_, Direction::Down); }

  std::filesystem::path mic() { return recording_path(kBlobMeeting, "mic.flac"); }
  std::filesystem::path mic_partial() { return recording_path(kBlobMeeting, "mic.flac.part"); }

  std::string original_ = audio_bytes(150'000);
  std::shared_ptr<PartAnswers> parts_;
  std::shared_ptr<BlobJobs> jobs_;
  std::string blob_;
};

TEST_F(BlobDownload, ASecondDeviceLandsTheSameFilesThroughTheRelay) {
  Selection with_recordings;
  with_recordings.recordings = true;
  ASSERT_TRUE(selection::set(*device().db, with_recordings));
  auto up = make_jobs({.part_bytes = 65'536});
  const auto mix_bytes = audio_bytes(70'000, 9);
  const auto mic_blob = queued_mic(up, original_);
  write_recording(kBlobMeeting, "mix.flac", mix_bytes);
  auto mix_blob = up->queue_upload(kBlobMeeting, "mix.flac", std::nullopt, 48'000, 1'000);
  ASSERT_TRUE(mix_blob);
  for (const auto& blob : {mic_blob, *mix_blob}) {
    auto sent = run(up, blob);
    ASSERT_TRUE(sent) << sent.error().message();
    ASSERT_EQ(*sent, JobResult{});
  }
  auto pushed = push(device());
  ASSERT_TRUE(pushed) << pushed.error().message();

  auto& other = join("b");
  ASSERT_TRUE(selection::set(*other.db, with_recordings));
  auto pulled = pull(other);
  ASSERT_TRUE(pulled) << pulled.error().message();
  ASSERT_EQ(other.shell("SELECT file FROM track_blobs ORDER BY file;"), "mic.flac\nmix.flac\n");
  auto jobs = BlobJobs::make(other.config, other.db, relay_transport(), other.dir.path(), gate_, {}, other.clock);
  auto queued = jobs->queue_download(kBlobMeeting);
  ASSERT_TRUE(queued) << queued.error().message();
  EXPECT_EQ(*queued, 2u);
  for (const auto& blob : {mic_blob, *mix_blob}) {
    auto fetched = drive(io_, jobs->run_job(recordings_relay(), blob, Direction::Down));
    ASSERT_TRUE(fetched) << fetched.error().message();
    EXPECT_EQ(*fetched, JobResult{});
  }

  const auto folder = other.dir / "meetings" / std::string(kBlobMeeting);
  EXPECT_EQ(sha256_hex(qarn_test::file_text(folder / "mic.flac")), sha256_hex(original_));
  EXPECT_EQ(sha256_hex(qarn_test::file_text(folder / "mix.flac")), sha256_hex(mix_bytes));
  EXPECT_FALSE(std::filesystem::exists(folder / "mic.flac.part"));
  EXPECT_EQ(other.shell("SELECT kind, file, sample_rate, duration_ms FROM tracks;"), "mic|mic.flac|48000|1000\n");
  EXPECT_EQ(other.shell("SELECT file, state, parts_done, parts FROM sync_blobs WHERE direction = 'down' ORDER BY file;"),
            "mic.flac|done|3|3\nmix.flac|done|2|2\n");
  // Both files are there now: nothing is queued again.
  EXPECT_EQ(jobs->queue_download(kBlobMeeting).value_or(99), 0u);
}

TEST_F(BlobDownload, AFinishedJobIsQueuedAgainWhenItsFileGoes) {
  upload_and_lose_the_file();
  auto fetched = fetch();
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_EQ(jobs_->queue_download(kBlobMeeting).value_or(99), 0u);
  std::filesystem::remove(mic());
  EXPECT_EQ(jobs_->queue_download(kBlobMeeting).value_or(99), 1u);
  EXPECT_EQ(row_of("down"), "queued|0|0|\n");
}

TEST_F(BlobDownload, ThreeDamagedPartsThrowThePartialFileAway) {
  upload_and_lose_the_file();
  int served = 0;
  // The first part is good; every later one is damaged.
  parts_->change = [&served](Response& reply) {
    if (served++ > 0 && !reply.body.empty()) reply.body[30] ^= 1;
  };
  for (int round = 1; round <= 3; ++round) {
    auto fetched = fetch();
    ASSERT_TRUE(fetched) << fetched.error().message();
    EXPECT_EQ(*fetched, (JobResult{JobResult::Kind::Later, std::string(kNotOpened)})) << round;
    if (round < 3) {
      EXPECT_TRUE(std::filesystem::exists(mic_partial())) << round;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(mic_partial()));
  EXPECT_FALSE(std::filesystem::exists(mic()));
  EXPECT_EQ(device().shell("SELECT parts_done, last_error FROM sync_blobs WHERE direction = 'down';"),
            fmt::format("0|{}\n", kNotOpened));

  // Good parts again: the whole file comes over from the start.
  parts_->change = nullptr;
  auto fetched = fetch();
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_EQ(*fetched, JobResult{});
  EXPECT_EQ(qarn_test::file_text(mic()), original_);
}

TEST_F(BlobDownload, AWrongWholeFileDigestKeepsNoFile) {
  upload_and_lose_the_file();
  device().shell(fmt::format("UPDATE sync_blobs SET plain_sha256 = '{}' WHERE direction = 'down';",
                             sha256_hex("something else")));
  auto fetched = fetch();
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_EQ(*fetched, (JobResult{JobResult::Kind::Later, std::string(kNotOpened)}));
  EXPECT_FALSE(std::filesystem::exists(mic_partial()));
  EXPECT_FALSE(std::filesystem::exists(mic()));
  EXPECT_EQ(device().shell("SELECT parts_done, state FROM sync_blobs WHERE direction = 'down';"), "0|queued\n");
}

TEST_F(BlobDownload, FreeSpaceMustCoverTheRestAndTwoGibibytes) {
  upload_and_lose_the_file();
  const std::uint64_t needed = 150'000 + 2'147'483'648ULL;
  gate_->free = needed - 1;
  auto refused = fetch();
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, (JobResult{JobResult::Kind::Later,
                                 "There is not enough free disk space to download recordings."}));
  EXPECT_TRUE(requests_to("GET", fmt::format("/v1/blobs/{}/parts", blob_)).empty());
  gate_->free = needed;
  auto fetched = fetch();
  ASSERT_TRUE(fetched);
  EXPECT_EQ(*fetched, JobResult{});
  EXPECT_EQ(qarn_test::file_text(mic()), original_);
}

TEST_F(BlobDownload, ANameThatLeavesTheMeetingFolderTouchesNoFile) {
  upload_and_lose_the_file();
  device().shell(fmt::format(
      "INSERT INTO track_blobs (meeting_id, file, kind, sample_rate, duration_ms, blob_id, bytes, sha256, "
      "part_bytes, parts) SELECT meeting_id, '../x.flac', NULL, sample_rate, duration_ms, '{}', bytes, sha256, "
      "part_bytes, parts FROM track_blobs WHERE file = 'mic.flac';",
      "01J5ZQ8Y3W2M4N6P7R8S9T0X99"));
  EXPECT_EQ(jobs_->queue_download(kBlobMeeting).value_or(99), 1u);
  const auto before = requests_to("GET", "/v1/blobs/").size();
  auto fetched = run(jobs_, "01J5ZQ8Y3W2M4N6P7R8S9T0X99", Direction::Down);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(*fetched, (JobResult{JobResult::Kind::Failed, std::string(kBadRecordingName)}));
  EXPECT_EQ(requests_to("GET", "/v1/blobs/").size(), before);
  EXPECT_FALSE(std::filesystem::exists(device().dir / "meetings" / "x.flac"));
  EXPECT_FALSE(std::filesystem::exists(device().dir / "meetings" / "x.flac.part"));
}

// The relay holds a blob whole before the tracks that name it travel, so a
// part it no longer has is gone for good: the job fails and leaves no file.
TEST_F(BlobDownload, ARecordingDeletedFromTheRelayFailsForGood) {
  upload_and_lose_the_file();
  auto deleted = drive(io_, jobs_->delete_remote(blob_));
  ASSERT_TRUE(deleted);
  auto fetched = fetch();
  ASSERT_TRUE(fetched);
  EXPECT_EQ(*fetched, (JobResult{JobResult::Kind::Failed, std::string(kNoLongerThere)}));
  EXPECT_EQ(device().shell("SELECT state, last_error FROM sync_blobs WHERE direction = 'down';"),
            fmt::format("failed|{}\n", kNoLongerThere));
  EXPECT_FALSE(std::filesystem::exists(mic()));
}

TEST_F(BlobDownload, ARelayWithoutRecordingsWaitsLong) {
  upload_and_lose_the_file();
  parts_->change = [](Response& reply) { reply = Response{404, R"({"error":"this relay does not store blobs"})"}; };
  auto fetched = fetch();
  ASSERT_TRUE(fetched);
  EXPECT_EQ(*fetched, (JobResult{JobResult::Kind::Later, std::string(kNoRecordings)}));
}

// A run stopped after two parts goes on with the third: nothing counted is
// fetched again.
TEST_F(BlobDownload, AStoppedDownloadGoesOnFromItsLastPart) {
  upload_and_lose_the_file();
  int served = 0;
  parts_->change = [&served](Response& reply) {
    if (++served == 3) reply = Response{409, R"({"error":"the recording is not complete"})"};
  };
  auto stopped = fetch();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->kind, JobResult::Kind::Later);
  EXPECT_EQ(device().shell("SELECT parts_done FROM sync_blobs WHERE direction = 'down';"), "2\n");
  EXPECT_EQ(std::filesystem::file_size(mic_partial()), 2u * 65'536u);

  parts_->change = nullptr;
  const auto before = requests_to("GET", fmt::format("/v1/blobs/{}/parts/", blob_)).size();
  auto fetched = fetch();
  ASSERT_TRUE(fetched);
  EXPECT_EQ(*fetched, JobResult{});
  const auto asked = requests_to("GET", fmt::format("/v1/blobs/{}/parts/", blob_));
  ASSERT_EQ(asked.size(), before + 1);
  EXPECT_EQ(asked.back().target, fmt::format("/v1/blobs/{}/parts/2", blob_));
  EXPECT_EQ(qarn_test::file_text(mic()), original_);
}

TEST_F(BlobDownload, AMeetingDeletedBeforeTheRunLeavesNoFileNorJob) {
  upload_and_lose_the_file();
  std::filesystem::create_directories(mic_partial().parent_path());
  std::ofstream(mic_partial()) << "half";
  device().shell("DELETE FROM track_blobs; DELETE FROM meetings;");
  auto fetched = fetch();
  ASSERT_TRUE(fetched);
  EXPECT_EQ(*fetched, JobResult{});
  EXPECT_FALSE(std::filesystem::exists(mic_partial()));
  EXPECT_FALSE(std::filesystem::exists(mic()));
  EXPECT_EQ(device().shell("SELECT count(*) FROM sync_blobs WHERE direction = 'down';"), "0\n");
}

// The same road through a sync folder: the first data folder uploads into
// it, the second downloads from it.
TEST(BlobFolderDownload, ASecondDataFolderLandsTheFileFromTheSyncFolder) {
  folder_relay_fixture::FolderGroup group;
  qarn_test::TempDir first_dir{"qarn-blob-down-a"};
  qarn_test::TempDir second_dir{"qarn-blob-down-b"};
  boost::asio::io_context io;
  const auto original = audio_bytes(150'000, 4);
  auto library = [&](const qarn_test::TempDir& dir) {
    auto db = qarn_core::Db::open(dir / "corvane.db");
    EXPECT_TRUE(db);
    auto shared = std::make_shared<qarn_core::Db>(std::move(*db));
    EXPECT_TRUE(shared->with_conn([](qarn_core::Conn& conn) {
      return conn.execute(
          "INSERT INTO meetings (id, title, started_at, source, origin_device, status) "
          "VALUES (?1, 'Meeting', 1000, 'mic', 'dev', 'ready')",
          {kBlobMeeting});
    }));
    return shared;
  };
  auto jobs_of = [&](std::size_t who, const qarn_test::TempDir& dir, std::shared_ptr<qarn_core::Db> db) {
    SyncConfig config;
    config.method = SyncMethod::folder;
    config.relay_url = group.root.string();
    config.device_id = group.ids[who];
    config.domain = group.group;
    config.key = folder_relay_fixture::group_key();
    auto relay = std::make_shared<folder::FolderRelay>(group.relay(who));
    return BlobJobs::make(config, std::move(db), relay, dir.path(), std::make_shared<ScriptedGate>(),
                          {.part_bytes = 65'536}, std::make_shared<client::testing::TestClock>());
  };

  auto first_db = library(first_dir);
  const auto path = first_dir / "meetings" / std::string(kBlobMeeting) / "mic.flac";
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(original.data(), static_cast<std::streamsize>(original.size()));
  auto first = jobs_of(0, first_dir, first_db);
  auto blob = first->queue_upload(kBlobMeeting, "mic.flac", std::string("mic"), 48'000, 1'000);
  ASSERT_TRUE(blob);
  auto sent = drive(io, first->run_job(recordings_relay(), *blob, Direction::Up));
  ASSERT_TRUE(sent && *sent == JobResult{});

  // The second library learns of the blob as the tracks change brings it.
  auto second_db = library(second_dir);
  const auto row = qarn_test::sqlite_shell(
      first_dir / "corvane.db",
      "SELECT quote(meeting_id)||','||quote(file)||','||quote(kind)||','||sample_rate||','||duration_ms||','||"
      "quote(blob_id)||','||bytes||','||quote(sha256)||','||part_bytes||','||parts FROM track_blobs;");
  qarn_test::sqlite_shell(second_dir / "corvane.db",
                          fmt::format("INSERT INTO track_blobs (meeting_id, file, kind, sample_rate, duration_ms, "
                                      "blob_id, bytes, sha256, part_bytes, parts) VALUES ({});",
                                      row.substr(0, row.size() - 1)));
  auto second = jobs_of(1, second_dir, second_db);
  ASSERT_EQ(second->queue_download(kBlobMeeting).value_or(99), 1u);

  // The tracks may come before the blob's files: its part is asked for
  // again later, and the file lands once they are there.
  std::filesystem::path blob_dir;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(group.root))
    if (entry.path().filename() == *blob) blob_dir = entry.path();
  ASSERT_FALSE(blob_dir.empty());
  const auto aside = group.temp / "blob-on-its-way";
  std::filesystem::rename(blob_dir, aside);
  auto early = drive(io, second->run_job(recordings_relay(), *blob, Direction::Down));
  ASSERT_TRUE(early) << early.error().message();
  EXPECT_EQ(*early, (JobResult{JobResult::Kind::Later, std::string(kOnItsWay)}));
  std::filesystem::rename(aside, blob_dir);

  auto fetched = drive(io, second->run_job(recordings_relay(), *blob, Direction::Down));
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_EQ(*fetched, JobResult{});
  const auto landed = second_dir / "meetings" / std::string(kBlobMeeting) / "mic.flac";
  EXPECT_EQ(sha256_hex(qarn_test::file_text(landed)), sha256_hex(original));
  EXPECT_EQ(qarn_test::sqlite_shell(second_dir / "corvane.db", "SELECT kind, file FROM tracks;"), "mic|mic.flac\n");
}

}  // namespace
}  // namespace qarn_sync::blobs::testing
