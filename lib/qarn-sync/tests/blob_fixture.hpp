// Recording transfers of one device on the loopback test relay: a gate the
// test scripts, meetings with audio files in the device's data folder, and
// the transfer jobs over the device's configuration. Pauses run on the
// device's test clock.
#pragma once

#include <sodium.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>

#include "client_devices.hpp"
#include "qarn_sync/blob_jobs.hpp"

namespace qarn_sync::blobs::testing {

using client::testing::Device;
using client::testing::drive;

// Answers as the test says; `on_ask` sees every question about transfers.
class ScriptedGate final : public BlobGate {
 public:
  bool transfers() const override {
    asked.fetch_add(1);
    std::function<bool()> hook;
    {
      std::lock_guard lock(mutex);
      hook = on_ask;
    }
    if (hook && hook()) return true;
    return hold.load();
  }
  bool background_downloads() const override { return false; }
  std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path) const override {
    std::lock_guard lock(mutex);
    asked_free.push_back(path);
    return free;
  }

  void set_on_ask(std::function<bool()> hook) {
    std::lock_guard lock(mutex);
    on_ask = std::move(hook);
  }

  mutable std::atomic<int> asked{0};
  std::atomic<bool> hold{false};
  mutable std::mutex mutex;
  std::function<bool()> on_ask;
  std::optional<std::uint64_t> free;
  mutable std::vector<std::filesystem::path> asked_free;
};

// A transport that forwards to another and says it is backed by a folder,
// as the sync-folder transport does.
class FolderBacked final : public Transport {
 public:
  FolderBacked(std::shared_ptr<Transport> inner, std::filesystem::path dir)
      : inner_(std::move(inner)), dir_(std::move(dir)) {}
  qarn_core::Awaitable<Result<Response>> send(Request request) override { return inner_->send(std::move(request)); }
  std::optional<std::filesystem::path> local_dir() const override { return dir_; }

 private:
  std::shared_ptr<Transport> inner_;
  std::filesystem::path dir_;
};

inline constexpr std::string_view kBlobMeeting = "01J5ZQ8Y3W2M4N6P7R8S9T0B01";

// A relay that stores recordings of any size in parts of up to 8 MiB.
inline Capabilities recordings_relay() {
  Capabilities capabilities;
  capabilities.blobs = true;
  capabilities.max_blob_bytes = 1ULL << 32;
  return capabilities;
}

inline std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hex(digest);
}

// Bytes that differ from part to part.
inline std::string audio_bytes(std::size_t size, unsigned seed = 1) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed * 2654435761U + 1;
  for (auto& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

class BlobTransfers : public client::testing::RelayDevices {
 protected:
  void SetUp() override {
    RelayDevices::SetUp();
    if (HasFatalFailure()) return;
    device_ = &join("a");
  }

  Device& device() { return *device_; }

  std::shared_ptr<Transport> relay_transport() {
    auto transport = HttpTransport::trusting(relay_->url(), relay_->ca_file());
    EXPECT_TRUE(transport) << transport.error().message();
    return *transport;
  }

  std::shared_ptr<BlobJobs> make_jobs(BlobOptions options = {}, std::shared_ptr<Transport> transport = nullptr) {
    if (!transport) transport = relay_transport();
    return BlobJobs::make(device().config, device().db, std::move(transport), device().dir.path(), gate_, options,
                          device().clock);
  }

  void add_meeting(std::string_view id, std::int64_t started_at, std::string_view status = "ready") {
    device().shell(fmt::format(
        "INSERT INTO meetings (id, title, started_at, source, origin_device, status) "
        "VALUES ('{}', 'Meeting', {}, 'mic', 'dev', '{}');",
        id, started_at, status));
  }

  std::filesystem::path recording_path(std::string_view meeting, std::string_view file) {
    return device().dir / "meetings" / std::string(meeting) / std::string(file);
  }

  std::filesystem::path write_recording(std::string_view meeting, std::string_view file, const std::string& bytes) {
    const auto path = recording_path(meeting, file);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // A ready meeting with a mic recording and its queued upload.
  std::string queued_mic(const std::shared_ptr<BlobJobs>& jobs, const std::string& bytes) {
    add_meeting(kBlobMeeting, 5000);
    write_recording(kBlobMeeting, "mic.flac", bytes);
    auto queued = jobs->queue_upload(kBlobMeeting, "mic.flac", std::string("mic"), 48000, 1000);
    EXPECT_TRUE(queued) << queued.error().message();
    return queued.value_or("");
  }

  Result<JobResult> run(const std::shared_ptr<BlobJobs>& jobs, const std::string& blob_id,
                        Direction direction = Direction::Up, Capabilities capabilities = recordings_relay()) {
    return drive(io_, jobs->run_job(capabilities, blob_id, direction));
  }

  std::vector<qarn_test::RelayRequest> blob_requests(std::string_view method) const {
    return requests_to(method, "/v1/blobs/");
  }

  std::string row_of(std::string_view direction) {
    return device().shell(fmt::format(
        "SELECT state, attempts, parts_done, last_error FROM sync_blobs WHERE direction = '{}';", direction));
  }

  std::shared_ptr<ScriptedGate> gate_ = std::make_shared<ScriptedGate>();
  Device* device_ = nullptr;
};

}  // namespace qarn_sync::blobs::testing
