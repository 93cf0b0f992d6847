// Uploading recordings to the test relay: the sealed parts and the digests
// the relay checks, resuming after a hold with only the missing parts, a file
// that keeps changing, a meeting deleted during its upload, the relay's
// repairs, the troubles of the local file and of a full sync folder volume,
// and discovery of what was never sent.
#include <set>

#include "blob_fixture.hpp"
#include "qarn_sync/blob_worker.hpp"
#include "qarn_sync/crypto.hpp"

namespace qarn_sync::blobs::testing {
namespace {

class BlobUpload : public BlobTransfers {
 protected:
  // Parts of 64 KiB, with a 150,000-byte mic recording queued.
  void queue_the_recording(BlobOptions options = {.part_bytes = 65'536}, std::shared_ptr<Transport> transport = {}) {
    jobs_ = make_jobs(options, std::move(transport));
    blob_ = queued_mic(jobs_, original_);
  }

  std::string current_blob_of(std::string_view file) {
    auto id = device().shell(fmt::format("SELECT blob_id FROM sync_blobs WHERE direction = 'up' AND file = '{}';", file));
    if (!id.empty()) id.pop_back();
    return id;
  }
  std::string current_blob() { return current_blob_of("mic.flac"); }

  std::vector<std::string> put_targets() {
    std::vector<std::string> out;
    for (const auto& r : blob_requests("PUT")) out.push_back(r.target);
    return out;
  }

  std::string original_ = audio_bytes(150'000);
  std::shared_ptr<BlobJobs> jobs_;
  std::string blob_;
};

TEST_F(BlobUpload, AFileTravelsAsSealedPartsThatOpenAndRejoin) {
  queue_the_recording();
  auto answer = run(jobs_, blob_);
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, JobResult{});

  const auto puts = blob_requests("PUT");
  ASSERT_EQ(puts.size(), 3u);
  std::string all_parts;
  std::string rejoined;
  for (std::size_t k = 0; k < puts.size(); ++k) {
    EXPECT_EQ(puts[k].target, fmt::format("/v1/blobs/{}/parts/{}", blob_, k));
    EXPECT_EQ(puts[k].content_type, "application/octet-stream");
    all_parts += puts[k].body;
    auto opened = crypto::open(device().config.key, crypto::bytes_of(puts[k].body),
                               crypto::bytes_of(fmt::format("{}/{}", blob_, k)));
    ASSERT_TRUE(opened) << k;
    rejoined += opened->text();
  }
  EXPECT_EQ(puts[0].body.size(), 65'576u);
  EXPECT_EQ(puts[1].body.size(), 65'576u);
  EXPECT_EQ(puts[2].body.size(), 18'968u);
  EXPECT_EQ(rejoined, original_);
  // A part does not open in another place.
  EXPECT_FALSE(crypto::open(device().config.key, crypto::bytes_of(puts[1].body),
                            crypto::bytes_of(fmt::format("{}/0", blob_))));

  const auto completes = blob_requests("POST");
  ASSERT_EQ(completes.size(), 1u);
  EXPECT_EQ(completes[0].body,
            fmt::format(R"({{"bytes":150120,"parts":3,"sha256":"{}"}})", sha256_hex(all_parts)));
  EXPECT_EQ(device().shell("SELECT file, kind, sample_rate, duration_ms, blob_id, bytes, sha256, part_bytes, parts "
                           "FROM track_blobs;"),
            fmt::format("mic.flac|mic|48000|1000|{}|150000|{}|65536|3\n", blob_, sha256_hex(original_)));
  EXPECT_EQ(device().shell("SELECT state, parts_done, parts, last_error IS NULL FROM sync_blobs;"), "done|3|3|1\n");
  // The new blob is a change of the meeting's tracks for the other devices.
  EXPECT_EQ(device().shell("SELECT entity, entity_id FROM sync_dirty WHERE entity = 'tracks';"),
            fmt::format("tracks|{}\n", kBlobMeeting));

  // Preparing again gives the same sealed bytes.
  const auto path = recording_path(kBlobMeeting, "mic.flac");
  auto again = prepare_file(device().config.key, path, blob_, 65'536, jobs_->halt());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->sealed_sha256, sha256_hex(all_parts));
  EXPECT_EQ(again->plain_sha256, sha256_hex(original_));
  EXPECT_EQ(again->sealed_bytes, 150'120u);
  auto part = read_sealed_part(device().config.key, path, blob_, 2, 65'536, 150'000);
  ASSERT_TRUE(part);
  EXPECT_EQ(std::string(part->begin(), part->end()), puts[2].body);
}

TEST_F(BlobUpload, PartArithmeticAtItsEdges) {
  EXPECT_EQ(part_count(1, 100), 1u);
  EXPECT_EQ(part_count(100, 100), 1u);
  EXPECT_EQ(part_count(101, 100), 2u);
  EXPECT_EQ(part_len(101, 100, 1), 1u);
  EXPECT_EQ(part_len(101, 100, 2), 0u);
  EXPECT_EQ(part_aad("01J5ZQ8Y3W2M4N6P7R8S9T0B01", 12), "01J5ZQ8Y3W2M4N6P7R8S9T0B01/12");
  auto jobs = make_jobs({.part_bytes = 0});
  EXPECT_EQ(jobs->options().part_bytes, kMaxPartBytes);
  Capabilities small;
  small.max_part_bytes = 65'536;
  EXPECT_EQ(jobs->up_part_bytes(small), 65'496u);
  small.max_part_bytes = 40;
  EXPECT_EQ(jobs->up_part_bytes(small), 1u);
  EXPECT_EQ(jobs->up_part_bytes(Capabilities{}), kMaxPartBytes);
  const std::vector<std::uint8_t> plain = {1, 2, 3};
  const auto& key = device().config.key;
  EXPECT_EQ(seal_part(key, "A", 0, plain), seal_part(key, "A", 0, plain));
  EXPECT_NE(seal_part(key, "A", 0, plain), seal_part(key, "A", 1, plain));
  EXPECT_NE(seal_part(key, "A", 0, plain), seal_part(key, "B", 0, plain));
  EXPECT_EQ(seal_part(key, "A", 0, std::vector<std::uint8_t>{9}).size(), 41u);
}

TEST_F(BlobUpload, AfterAHoldOnlyTheMissingPartsAreSent) {
  queue_the_recording();
  gate_->set_on_ask([this] { return blob_requests("PUT").size() == 1; });
  auto held = run(jobs_, blob_);
  ASSERT_TRUE(held) << held.error().message();
  EXPECT_EQ(*held, (JobResult{JobResult::Kind::Held, {}}));
  EXPECT_EQ(row_of("up"), "queued|0|1|\n");

  gate_->set_on_ask(nullptr);
  relay_->clear_requests();
  auto done = run(jobs_, blob_);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, JobResult{});
  std::vector<std::string> asked;
  for (const auto& r : relay_->requests()) asked.push_back(r.method + " " + r.target);
  const auto base = "/v1/blobs/" + blob_;
  EXPECT_EQ(asked, (std::vector<std::string>{"GET " + base, "PUT " + base + "/parts/1", "PUT " + base + "/parts/2",
                                             "POST " + base + "/complete"}));
  EXPECT_EQ(row_of("up"), "done|0|3|\n");
}

TEST_F(BlobUpload, AFileThatKeepsChangingIsSentAgainUnderNewIds) {
  queue_the_recording();
  const auto path = recording_path(kBlobMeeting, "mic.flac");
  // The file grows between its preparation and the sending of its parts.
  gate_->set_on_ask([this, path] {
    if (!blob_requests("GET").empty() && blob_requests("GET").size() > blob_requests("DELETE").size())
      std::ofstream(path, std::ios::binary | std::ios::app) << 'x';
    return false;
  });
  auto answer = run(jobs_, blob_);
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, (JobResult{JobResult::Kind::Later, std::string(kRecordingChanged)}));
  const auto deletes = blob_requests("DELETE");
  ASSERT_EQ(deletes.size(), 3u);
  EXPECT_EQ(deletes[0].target, "/v1/blobs/" + blob_);
  std::set<std::string> ids;
  for (const auto& d : deletes) ids.insert(d.target);
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_FALSE(ids.contains("/v1/blobs/" + current_blob()));
  EXPECT_EQ(device().shell("SELECT state, next_try_ms, parts, last_error FROM sync_blobs;"),
            fmt::format("queued|0||{}\n", kRecordingChanged));
  EXPECT_TRUE(blob_requests("PUT").empty());
}

TEST_F(BlobUpload, DeletingTheMeetingDuringItsUploadLeavesOnlyTheBlobsDeletion) {
  queue_the_recording();
  bool deleted = false;
  gate_->set_on_ask([&] {
    if (!deleted && blob_requests("PUT").size() == 1) {
      deleted = true;
      auto gone = device().db->with_conn(
          [](qarn_core::Conn& conn) { return conn.execute("DELETE FROM meetings WHERE id = ?1", {kBlobMeeting}); });
      EXPECT_TRUE(gone);
    }
    return false;
  });
  auto answer = run(jobs_, blob_);
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, JobResult{});
  EXPECT_TRUE(deleted);
  EXPECT_EQ(device().shell("SELECT blob_id, direction, state FROM sync_blobs; SELECT count(*) FROM track_blobs;"),
            fmt::format("{}|delete|queued\n0\n", blob_));
}

TEST_F(BlobUpload, ANewBlobForAFileQueuesTheOldOnesDeletionOnlyWhenUnused) {
  queue_the_recording();
  const std::string old_blob = "01J5ZQ8Y3W2M4N6P7R8S9T0X0A";
  const std::string shared_blob = "01J5ZQ8Y3W2M4N6P7R8S9T0X0B";
  add_meeting("01J5ZQ8Y3W2M4N6P7R8S9T0B05", 100);
  device().shell(fmt::format(
      "INSERT INTO track_blobs (meeting_id, file, blob_id, bytes, sha256, part_bytes, parts) VALUES "
      "('{0}', 'mic.flac', '{1}', 1, 'x', 1, 1), ('{0}', 'mix.flac', '{2}', 1, 'x', 1, 1), "
      "('01J5ZQ8Y3W2M4N6P7R8S9T0B05', 'mix.flac', '{2}', 1, 'x', 1, 1);",
      kBlobMeeting, old_blob, shared_blob));
  write_recording(kBlobMeeting, "mix.flac", audio_bytes(100, 2));
  auto mix = jobs_->queue_upload(kBlobMeeting, "mix.flac", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(mix);
  EXPECT_EQ(run(jobs_, blob_).value_or(JobResult{JobResult::Kind::Held, {}}), JobResult{});
  EXPECT_EQ(run(jobs_, *mix).value_or(JobResult{JobResult::Kind::Held, {}}), JobResult{});
  EXPECT_EQ(device().shell("SELECT blob_id FROM sync_blobs WHERE direction = 'delete';"), old_blob + "\n");
  EXPECT_EQ(device().shell(fmt::format("SELECT file, blob_id FROM track_blobs WHERE meeting_id = '{}' ORDER BY file;",
                                       kBlobMeeting)),
            fmt::format("mic.flac|{}\nmix.flac|{}\n", blob_, *mix));
}

TEST_F(BlobUpload, WhatTheRelayHoldsDecidesWhatIsSent) {
  struct Case {
    std::string what;
    std::string status;  // the relay's answer to the status request
    std::vector<std::string> sent;  // PUT parts, then "DELETE" and "POST" counts
  };
  const std::vector<Case> cases = {
      {"whole already", R"({"state":"complete","stored":[]})", {"puts:", "deletes:0", "posts:0"}},
      // Part 1 is short: it goes again with part 2; the relay then misses
      // part 0, which the completion names.
      {"one short", R"({"state":"open","stored":[{"n":0,"bytes":65576},{"n":1,"bytes":5},{"n":"2","bytes":1}]})",
       {"puts:1,2,0", "deletes:0", "posts:2"}},
      // A part beyond the count: the upload starts over under a new id.
      {"beyond the count", R"({"state":"open","stored":[{"n":3,"bytes":41}]})",
       {"puts:0,1,2", "deletes:1", "posts:1"}},
  };
  for (const auto& c : cases) {
    device().shell("DELETE FROM sync_blobs; DELETE FROM track_blobs; DELETE FROM meetings;");
    relay_->clear_requests();
    queue_the_recording();
    relay_->fail({.method = "GET", .path_prefix = "/v1/blobs/", .status = 200, .body = c.status});
    auto answer = run(jobs_, blob_);
    ASSERT_TRUE(answer) << c.what << ": " << answer.error().message();
    EXPECT_EQ(*answer, JobResult{}) << c.what;
    std::string puts = "puts:";
    for (const auto& target : put_targets()) puts += (puts.size() > 5 ? "," : "") + target.substr(target.rfind('/') + 1);
    EXPECT_EQ((std::vector<std::string>{puts, fmt::format("deletes:{}", blob_requests("DELETE").size()),
                                        fmt::format("posts:{}", blob_requests("POST").size())}),
              c.sent)
        << c.what;
    EXPECT_EQ(device().shell("SELECT blob_id = (SELECT blob_id FROM sync_blobs WHERE direction = 'up') FROM track_blobs;"),
              "1\n")
        << c.what;
  }
}

TEST_F(BlobUpload, TheRelaysRepairsAreFollowed) {
  queue_the_recording();
  // A completion that lists a missing part gets that part again; a busy
  // relay is asked again after a pause; a lost blob gets every part.
  relay_->fail({.method = "POST", .path_prefix = "/v1/blobs/", .status = 409,
                .body = R"({"error":"parts are missing","missing":[1,7,-1,"x"]})"});
  auto answer = run(jobs_, blob_);
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, JobResult{});
  auto targets = put_targets();
  ASSERT_EQ(targets.size(), 4u);
  EXPECT_EQ(targets[3], fmt::format("/v1/blobs/{}/parts/1", blob_));

  relay_->clear_requests();
  write_recording(kBlobMeeting, "mix.flac", original_);
  blob_ = jobs_->queue_upload(kBlobMeeting, "mix.flac", std::nullopt, std::nullopt, std::nullopt).value_or("");
  relay_->fail({.method = "POST", .path_prefix = "/v1/blobs/", .times = 2, .status = 503, .body = "{}"});
  relay_->fail({.method = "POST", .path_prefix = "/v1/blobs/", .status = 404, .body = R"({"error":"gone"})"});
  answer = run(jobs_, blob_);
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, JobResult{});
  EXPECT_EQ(put_targets().size(), 6u);
  EXPECT_EQ(blob_requests("POST").size(), 4u);

  // A failed check of the sealed data: the same file is read again and
  // every part sent again; a file that changed meanwhile starts over.
  for (const bool changed : {false, true}) {
    relay_->clear_requests();
    const auto file = changed ? "changed.flac" : "same.flac";
    const auto path = write_recording(kBlobMeeting, file, original_);
    blob_ = jobs_->queue_upload(kBlobMeeting, file, std::nullopt, std::nullopt, std::nullopt).value_or("");
    relay_->fail({.method = "POST", .path_prefix = "/v1/blobs/", .status = 422, .body = R"({"error":"bad"})"});
    if (changed)
      gate_->set_on_ask([this, path] {
        if (blob_requests("POST").size() == 1 && blob_requests("DELETE").empty())
          std::ofstream(path, std::ios::binary | std::ios::app) << 'x';
        return false;
      });
    answer = run(jobs_, blob_);
    gate_->set_on_ask(nullptr);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, JobResult{}) << changed;
    EXPECT_EQ(put_targets().size(), 6u) << changed;
    EXPECT_EQ(blob_requests("DELETE").size(), changed ? 1u : 0u);
    EXPECT_EQ(current_blob_of(file) == blob_, !changed);
  }
}

TEST_F(BlobUpload, AnUnreachableRelayIsTriedAgainLater) {
  auto nowhere = HttpTransport::create("http://127.0.0.1:9");
  ASSERT_TRUE(nowhere);
  queue_the_recording({.part_bytes = 65'536}, *nowhere);
  auto answer = run(jobs_, blob_);
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, (JobResult{JobResult::Kind::Later, std::string(kRelayUnreachable)}));
  EXPECT_EQ(row_of("up"), fmt::format("queued|1|0|{}\n", kRelayUnreachable));
}

TEST_F(BlobUpload, TroublesOfTheLocalFile) {
  jobs_ = make_jobs({.part_bytes = 65'536});
  add_meeting(kBlobMeeting, 5000);
  struct Case {
    std::string what;
    std::function<void(const std::filesystem::path&)> make;
    JobResult answer;
  };
  const std::vector<Case> cases = {
      {"missing", [](const auto&) {}, {JobResult::Kind::Failed, std::string(kRecordingGone)}},
      {"empty", [](const auto& p) { std::ofstream(p).flush(); }, {JobResult::Kind::Failed, std::string(kRecordingEmpty)}},
      {"unreadable", [](const auto& p) { std::filesystem::create_directories(p / "inside"); },
       {JobResult::Kind::Later, std::string(kReadOrWrite)}},
  };
  std::filesystem::create_directories(device().dir / "meetings" / std::string(kBlobMeeting));
  for (const auto& c : cases) {
    const auto file = fmt::format("{}.flac", c.what);
    c.make(recording_path(kBlobMeeting, file));
    auto blob = jobs_->queue_upload(kBlobMeeting, file, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(blob);
    EXPECT_EQ(run(jobs_, *blob).value_or(JobResult{}), c.answer) << c.what;
  }
  // A missing file of a meeting that went is no failure: the job goes.
  auto gone = jobs_->queue_upload(kBlobMeeting, "missing.flac", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(gone);
  device().shell("UPDATE sync_blobs SET state = 'queued' WHERE file = 'missing.flac';");
  device().shell(fmt::format("DELETE FROM meetings WHERE id = '{}';", kBlobMeeting));
  EXPECT_EQ(run(jobs_, *gone).value_or(JobResult{JobResult::Kind::Held, {}}), JobResult{});
  EXPECT_EQ(device().shell("SELECT count(*) FROM sync_blobs WHERE file = 'missing.flac';"), "0\n");
  EXPECT_TRUE(blob_requests("PUT").empty());
  // Names from a damaged row never become a path.
  device().shell(
      "INSERT INTO sync_blobs (blob_id, direction, meeting_id, file, created_ms, updated_ms) "
      "VALUES ('b', 'up', '01J5ZQ8Y3W2M4N6P7R8S9T0B01', '../keys/sync.key', 1, 1);");
  EXPECT_EQ(run(jobs_, "b").value_or(JobResult{}),
            (JobResult{JobResult::Kind::Failed, std::string(kBadRecordingName)}));
  EXPECT_FALSE(jobs_->queue_upload(kBlobMeeting, "../x.flac", std::nullopt, std::nullopt, std::nullopt));
  EXPECT_FALSE(jobs_->queue_upload(kBlobMeeting, "mic.flac", std::string("voice"), std::nullopt, std::nullopt));
}

TEST_F(BlobUpload, ASyncFolderVolumeKeepsTwoGigabytesFree) {
  const auto folder = device().dir / "cloud";
  queue_the_recording({.part_bytes = 65'536}, std::make_shared<FolderBacked>(relay_transport(), folder));
  gate_->free = 2'147'483'648ULL + 150'119;
  auto answer = run(jobs_, blob_);
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, (JobResult{JobResult::Kind::Later, std::string(kFolderDiskFull)}));
  EXPECT_EQ(gate_->asked_free, std::vector<std::filesystem::path>{folder});
  EXPECT_TRUE(blob_requests("PUT").empty());

  gate_->free = 2'147'483'648ULL + 150'120;
  device().shell("UPDATE sync_blobs SET next_try_ms = 0;");
  EXPECT_EQ(run(jobs_, blob_).value_or(JobResult{JobResult::Kind::Held, {}}), JobResult{});
  EXPECT_EQ(blob_requests("PUT").size(), 3u);
}

TEST_F(BlobUpload, ARecordingAboveTheRelaysLimitFails) {
  queue_the_recording();
  auto capabilities = recordings_relay();
  capabilities.max_blob_bytes = 150'119;
  EXPECT_EQ(run(jobs_, blob_, Direction::Up, capabilities).value_or(JobResult{}),
            (JobResult{JobResult::Kind::Failed, std::string(kRecordingTooLarge)}));
  device().shell("UPDATE sync_blobs SET state = 'queued';");
  capabilities.max_blob_bytes = 150'120;
  EXPECT_EQ(run(jobs_, blob_, Direction::Up, capabilities).value_or(JobResult{JobResult::Kind::Held, {}}),
            JobResult{});
}

TEST_F(BlobUpload, DiscoveryQueuesTwentyNewestFirstAndNeverAFileWithAnUploadRow) {
  jobs_ = make_jobs();
  // Six ready meetings, each with three tracks and a mixed file on disk.
  std::vector<std::string> meetings;
  for (int m = 0; m < 6; ++m) {
    const auto id = fmt::format("01J5ZQ8Y3W2M4N6P7R8S9T0C{:02}", m);
    meetings.push_back(id);
    add_meeting(id, 1000 + m);
    for (const auto* kind : {"mic", "system", "mixed"}) {
      device().shell(fmt::format(
          "INSERT INTO tracks (id, meeting_id, kind, file, sample_rate, duration_ms) "
          "VALUES ('{0}-{1}', '{0}', '{1}', '{1}.flac', 48000, 60000);",
          id, kind));
      write_recording(id, fmt::format("{}.flac", kind), "audio");
    }
    write_recording(id, "mix.flac", "audio");
  }
  // Not ready, not on disk, a done and a failed upload: none is queued.
  add_meeting("01J5ZQ8Y3W2M4N6P7R8S9T0D00", 9000, "processing");
  write_recording("01J5ZQ8Y3W2M4N6P7R8S9T0D00", "mix.flac", "audio");
  std::filesystem::remove(recording_path(meetings[5], "system.flac"));
  device().shell(fmt::format(
      "INSERT INTO sync_blobs (blob_id, direction, meeting_id, file, state, created_ms, updated_ms) VALUES "
      "('x1', 'up', '{0}', 'mic.flac', 'done', 1, 1), ('x2', 'up', '{0}', 'mix.flac', 'failed', 1, 1);",
      meetings[4]));

  auto first = blob_worker::discover_uploads(*jobs_);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, 20u);
  EXPECT_EQ(device().shell(fmt::format(
                "SELECT group_concat(file) FROM sync_blobs WHERE state = 'queued' AND meeting_id = '{}';", meetings[5])),
            "mic.flac,mixed.flac,mix.flac\n");
  EXPECT_EQ(device().shell(fmt::format("SELECT kind, sample_rate, duration_ms FROM sync_blobs WHERE meeting_id = '{}' "
                                       "AND file IN ('mic.flac', 'mix.flac') ORDER BY file;",
                                       meetings[5])),
            "mic|48000|60000\n||\n");
  // 3 + 2 + 4 + 4 + 4 + 4 files wait; the last of the oldest meeting is for
  // the next call.
  auto second = blob_worker::discover_uploads(*jobs_);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 1u);
  EXPECT_EQ(blob_worker::discover_uploads(*jobs_).value_or(9), 0u);
  EXPECT_EQ(device().shell("SELECT count(*) FROM sync_blobs WHERE direction = 'up' AND state = 'queued';"), "21\n");
}

}  // namespace
}  // namespace qarn_sync::blobs::testing
