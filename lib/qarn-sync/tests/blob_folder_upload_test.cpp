// Uploading a recording into a sync folder: the folder relay stores the
// sealed parts as files beside complete.json, whose digest is that of the
// parts joined; sealing the file again gives the same bytes.
#include <cstdlib>

#include "blob_fixture.hpp"
#include "file_text.hpp"
#include "folder_relay_fixture.hpp"
#include "qarn_sync/folder/files.hpp"

namespace qarn_sync::blobs::testing {
namespace {

class BlobFolderUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = qarn_core::Db::open(data_ / "corvane.db");
    ASSERT_TRUE(db);
    db_ = std::make_shared<qarn_core::Db>(std::move(*db));
    config_.method = SyncMethod::folder;
    config_.relay_url = group_.root.string();
    config_.device_id = group_.ids[0];
    config_.domain = group_.group;
    config_.key = folder_relay_fixture::group_key();
    auto relay = std::make_shared<folder::FolderRelay>(group_.relay(0));
    jobs_ = BlobJobs::make(config_, db_, relay, data_.path(), gate_, {.part_bytes = 65'536},
                           std::make_shared<client::testing::TestClock>());
    auto added = db_->with_conn([](qarn_core::Conn& conn) {
      return conn.execute(
          "INSERT INTO meetings (id, title, started_at, source, origin_device, status) "
          "VALUES (?1, 'Meeting', 1000, 'mic', 'dev', 'ready')",
          {kBlobMeeting});
    });
    ASSERT_TRUE(added);
    path_ = data_ / "meetings" / std::string(kBlobMeeting) / "mic.flac";
    std::filesystem::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary).write(original_.data(), static_cast<std::streamsize>(original_.size()));
  }

  folder_relay_fixture::FolderGroup group_;
  qarn_test::TempDir data_{"qarn-blob-folder"};
  std::shared_ptr<qarn_core::Db> db_;
  SyncConfig config_;
  std::shared_ptr<ScriptedGate> gate_ = std::make_shared<ScriptedGate>();
  std::shared_ptr<BlobJobs> jobs_;
  std::filesystem::path path_;
  std::string original_ = audio_bytes(150'000);
  boost::asio::io_context io_;
};

TEST_F(BlobFolderUpload, PartsLieInTheFolderBesideTheirDigest) {
  auto blob = jobs_->queue_upload(kBlobMeeting, "mic.flac", std::string("mic"), 48'000, 1'000);
  ASSERT_TRUE(blob) << blob.error().message();
  auto answer = drive(io_, jobs_->run_job(recordings_relay(), *blob, Direction::Up));
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, JobResult{});

  const auto dir = group_.root / "blobs" / *blob;
  std::vector<std::string> parts;
  for (int k = 0; k < 3; ++k) parts.push_back(qarn_test::file_text(dir / fmt::format("{}.part", k)));
  EXPECT_FALSE(std::filesystem::exists(dir / "3.part"));
  EXPECT_EQ(parts[0].size(), 65'576u);
  EXPECT_EQ(parts[1].size(), 65'576u);
  EXPECT_EQ(parts[2].size(), 18'968u);
  const auto complete = nlohmann::json::parse(qarn_test::file_text(dir / "complete.json"));
  EXPECT_EQ(complete["sha256"], sha256_hex(parts[0] + parts[1] + parts[2]));
  EXPECT_EQ(complete["parts"], 3);

  // The same file sealed again is the same bytes.
  auto again = prepare_file(config_.key, path_, *blob, 65'536, jobs_->halt());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->sealed_sha256, complete["sha256"]);
  for (std::uint64_t k = 0; k < 3; ++k) {
    auto sealed = read_sealed_part(config_.key, path_, *blob, k, 65'536, 150'000);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(std::string(sealed->begin(), sealed->end()), parts[k]) << k;
  }

  // sealed_parts_check.py opens what is left in this folder with python3-nacl.
  if (const char* out = std::getenv("QARN_BLOB_PARTS_OUT")) {
    const std::filesystem::path exported(out);
    const auto key = config_.key.bytes();
    const auto save = [&](const std::string& name, std::string_view bytes) {
      std::ofstream(exported / name, std::ios::binary)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    save("key", std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
    save("blob_id", *blob);
    save("mic.flac", original_);
    save("complete.json", qarn_test::file_text(dir / "complete.json"));
    for (std::size_t k = 0; k < parts.size(); ++k) save(fmt::format("{}.part", k), parts[k]);
  }
}

// The sync folder's drive fills up while a part is written.
class FullDrive final : public folder::FileSystem {
 public:
  std::error_code create_new(const std::filesystem::path&, std::span<const std::uint8_t>) override {
    return std::make_error_code(std::errc::no_space_on_device);
  }
};

TEST_F(BlobFolderUpload, AFullDriveLeavesTheJobQueuedForLater) {
  auto blob = jobs_->queue_upload(kBlobMeeting, "mic.flac", std::string("mic"), 48'000, 1'000);
  ASSERT_TRUE(blob);
  {
    FullDrive full;
    folder::FileSystemOverride drive_full(full);
    auto answer = drive(io_, jobs_->run_job(recordings_relay(), *blob, Direction::Up));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), folder::files::kDriveFull);
  }
  auto row = db_->with_conn([](qarn_core::Conn& conn) {
    return conn.query_opt_text("SELECT state || '|' || attempts || '|' || parts_done FROM sync_blobs");
  });
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, "queued|0|0");
  auto answer = drive(io_, jobs_->run_job(recordings_relay(), *blob, Direction::Up));
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, JobResult{});
}

}  // namespace
}  // namespace qarn_sync::blobs::testing
