#include "corvane_engine/models/install.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "qarn_engine_proto/model_files.hpp"
#include "qarn_engine_proto/model_pins.hpp"
#include "qarn_support/text.hpp"
#include "system_error_text.hpp"

namespace corvane_engine::models {
namespace model_files = qarn_engine_proto::model_files;
namespace {

constexpr std::size_t kBufferBytes = 8192;

std::filesystem::path sibling(const std::filesystem::path& dir, std::string_view id, std::string_view ending) {
  return dir / (std::string(id) + std::string(ending));
}

// The download file behind an 8 KiB buffer, with the digest and byte count
// taken over exactly what reached the file.
class HashingWriter final : public ByteSink {
 public:
  HashingWriter(int fd, std::uint64_t expected_size, ProgressFile& progress)
      : fd_(fd), expected_(expected_size), progress_(progress) {
    crypto_hash_sha256_init(&state_);
    buffer_.reserve(kBufferBytes);
  }

  Outcome<std::size_t> write(std::span<const std::uint8_t> bytes) override {
    // One byte past the expected size is enough to prove a mismatch; more
    // would only fill the disk.
    const std::uint64_t room = expected_ + 1 - std::min(count_, expected_ + 1);
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), room));
    if (n == 0 && !bytes.empty()) return bytes.size();  // dropped: the sink is full
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    if (buffer_.size() >= kBufferBytes) QARN_CHECK(flush());
    crypto_hash_sha256_update(&state_, bytes.data(), n);
    count_ += n;
    progress_.on_bytes(count_);
    return bytes.size();
  }

  bool full() const override { return count_ > expected_; }

  Outcome<> flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      ssize_t w = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return failed(system_error(errno));
      if (w == 0) return failed("failed to write whole buffer");
      done += static_cast<std::size_t>(w);
    }
    buffer_.clear();
    return {};
  }

  std::string hex_digest() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state_, digest);
    std::string hex;
    for (auto b : digest) hex += fmt::format("{:02x}", b);
    return hex;
  }

  std::uint64_t count() const { return count_; }

 private:
  int fd_;
  std::uint64_t expected_;
  ProgressFile& progress_;
  crypto_hash_sha256_state state_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t count_ = 0;
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Outcome<> install_step(const Entry& entry, std::string_view id, const std::filesystem::path& models_dir,
                       const std::filesystem::path& model_dir, const std::filesystem::path& download_path,
                       const std::filesystem::path& staging, const Fetcher& fetch) {
  Fd file;
  file.fd = ::open(download_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file.fd < 0) return failed(fmt::format("cannot create {}", download_path.string()), system_error(errno));

  (void)model_files::write_progress(models_dir, id, 0, entry.size);
  ProgressFile progress(models_dir, std::string(id), entry.size);
  HashingWriter sink(file.fd, entry.size, progress);
  QARN_CHECK(fetch(entry.url, sink));
  QARN_CHECK(sink.flush());

  const auto got = sink.hex_digest();
  if (!qarn_support::iequals_ascii(got, entry.sha256) || sink.count() != entry.size)
    return failed(fmt::format("checksum mismatch for {}: expected sha256 {} ({} bytes), got {} ({} bytes)", id,
                              entry.sha256, entry.size, got, sink.count()));
  progress.write(entry.size);
  ::close(std::exchange(file.fd, -1));

  std::error_code ec;
  std::filesystem::remove_all(staging, ec);
  if (ec) return failed(ec.message());
  std::filesystem::create_directories(staging, ec);
  if (ec) return failed(ec.message());

  if (entry.format == Format::File) QARN_CHECK(unpack_file(entry, download_path, staging));
  else QARN_CHECK(unpack_tar_bz2(entry, download_path, staging));

  std::filesystem::remove_all(model_dir, ec);
  if (ec) return failed(fmt::format("cannot replace {}", model_dir.string()), ec.message());
  std::filesystem::rename(staging, model_dir, ec);
  if (ec) return failed(fmt::format("cannot move {} into place", staging.string()), ec.message());
  std::ofstream ok(model_dir / ".ok", std::ios::binary | std::ios::trunc);
  ok << entry.sha256;
  ok.flush();
  if (!ok) return failed(system_error(errno));
  return {};
}

}  // namespace

ProgressFile::ProgressFile(std::filesystem::path models_dir, std::string id, std::uint64_t total)
    : models_dir_(std::move(models_dir)),
      id_(std::move(id)),
      total_(total),
      step_(std::max<std::uint64_t>(total / 100, 1)),
      last_time_(Clock::now()) {}

void ProgressFile::write(std::uint64_t bytes) {
  const auto value = std::min(bytes, total_);
  (void)model_files::write_progress(models_dir_, id_, value, total_);
  last_ = value;
  last_time_ = Clock::now();
}

void ProgressFile::on_bytes(std::uint64_t bytes) {
  const std::uint64_t since = bytes > last_ ? bytes - last_ : 0;
  if (since >= step_ || (bytes > last_ && Clock::now() - last_time_ >= std::chrono::milliseconds(250))) write(bytes);
}

Outcome<std::filesystem::path> ensure(std::string_view id, const std::filesystem::path& models_dir) {
  auto m = QARN_TRY(manifest());
  return ensure_from(m, id, models_dir, [](const std::string& url, ByteSink& sink) { return download(url, sink); });
}

Outcome<std::filesystem::path> ensure_from(const Manifest& manifest, std::string_view id,
                                           const std::filesystem::path& models_dir, const Fetcher& fetch) {
  auto found = manifest.models.find(std::string(id));
  if (found == manifest.models.end()) return failed(fmt::format("unknown model {}", id));
  const Entry& entry = found->second;
  const auto model_dir = models_dir / std::string(id);
  if (is_complete(model_dir, entry.sha256)) return model_dir;
  // No download could verify against the placeholder, so none is started.
  if (qarn_engine_proto::model_pins::is_placeholder(entry.sha256))
    return failed(fmt::format("model {} cannot be downloaded: its checksum is not recorded yet", id));

  std::error_code ec;
  std::filesystem::create_directories(models_dir, ec);
  if (ec) return failed(fmt::format("cannot create {}", models_dir.string()), ec.message());

  const auto lock_file = model_files::lock_path(models_dir, id);
  bool open_failed = false;
  auto lock = model_files::ModelLock::acquire(lock_file, ec, &open_failed);
  if (!lock)
    return failed(fmt::format("{} {}", open_failed ? "cannot open" : "cannot lock", lock_file.string()),
                  ec.message());
  if (is_complete(model_dir, entry.sha256)) return model_dir;  // another engine finished while we waited

  const auto download_path = sibling(models_dir, id, ".download");
  const auto staging = sibling(models_dir, id, ".staging");
  auto installed = install_step(entry, id, models_dir, model_dir, download_path, staging, fetch);

  model_files::clear_progress(models_dir, id);
  std::filesystem::remove(download_path, ec);
  if (!installed) std::filesystem::remove_all(staging, ec);
  lock.reset();

  if (!installed) return std::unexpected(installed.error().under(fmt::format("cannot install model {}", id)));
  return model_dir;
}

}  // namespace corvane_engine::models
