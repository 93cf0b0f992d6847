// Recordings between devices: the transfer jobs of this device and the
// upload. `BlobJobs` runs one job of the `sync_blobs` queue at a time for the
// recordings worker: it picks the next due job, moves it through its states,
// and turns every early end of a step (`Stop`) into the job's next state with
// a sentence for the user and a back-off. An upload cuts a meeting's audio
// file into parts, seals each part under the sync key with a nonce derived
// from the part, stores them on the relay (or in the sync folder, which
// answers the same requests), completes the blob and records it in
// `track_blobs`, whose changes carry it to the other devices.
//
// The app allows or holds transfers through a `BlobGate`; every relay request,
// pause and long file step asks it, so a recording that starts stops the
// transfer within half a second. File and database steps run on the blocking
// pool and are counted, so that stopping sync can wait until none is left.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "qarn_core/db/db.hpp"
#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_sync/client/waits.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/error.hpp"
#include "qarn_sync/relay_api.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_sync::blobs {

inline constexpr std::string_view kBlobsLogTarget = "qarn_sync::blobs";

// The sentences a transfer leaves for the user, shown as they are.
inline constexpr std::string_view kNoRecordings = "Your sync server does not store recordings yet.";
inline constexpr std::string_view kBadRecordingName = "A recording has a file name this app does not accept.";
inline constexpr std::string_view kRecordingChanged =
    "A recording changed while it was being synced, so it is sent again.";
inline constexpr std::string_view kTurnedDown =
    "Your sync server turned down a recording. Sync tries again on its own.";
inline constexpr std::string_view kDeviceNotAccepted = "The sync server no longer accepts this device. Pair it again.";
inline constexpr std::string_view kRecordingTooLarge = "This recording is larger than your sync server accepts.";
inline constexpr std::string_view kRelayFull = "Your sync server is out of space for recordings.";
inline constexpr std::string_view kRelayUnreachable = "Could not reach your sync server.";
inline constexpr std::string_view kReadOrWrite = "A recording could not be read or written on this device.";
inline constexpr std::string_view kRecordingGone = "This recording is no longer on this device.";
inline constexpr std::string_view kRecordingEmpty = "This recording is empty, so there is nothing to sync.";
inline constexpr std::string_view kFolderDiskFull =
    "There is not enough free disk space to copy recordings into the sync folder.";
// The error text of a relay that keeps no recordings.
inline constexpr std::string_view kRelayStoresNoBlobs = "this relay does not store blobs";

// The app's word on transfers. Asked from the runner's task and from steps on
// the blocking pool, so it answers from any thread; its answers may change
// at any time.
class BlobGate {
 public:
  virtual ~BlobGate() = default;
  // True while transfers must wait (a recording runs, dictation or the
  // transcription pipeline is busy).
  virtual bool transfers() const = 0;
  // Whether downloads may run without the user asking for a meeting's
  // recordings.
  virtual bool background_downloads() const = 0;
  // Free bytes on the volume that holds `path`; none when unknown.
  virtual std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path) const = 0;
};

// Free bytes of the volume holding `path` for an unprivileged writer
// (statvfs); none when the volume cannot be asked.
std::optional<std::uint64_t> volume_free_bytes(const std::filesystem::path& path);

inline constexpr std::uint64_t kMaxPartBytes = 8'388'608;
inline constexpr std::uint64_t kMaxParts = 65'536;

struct BlobOptions {
  std::uint64_t part_bytes = kMaxPartBytes;  // 0 or more than 8 MiB: 8 MiB
  std::uint64_t up_bytes_per_s = 4'194'304;  // 0: unlimited
  std::uint64_t down_bytes_per_s = 8'388'608;
};

enum class Direction { Up, Down, Delete };
// "up", "down", "delete": the `direction` column.
std::string_view direction_text(Direction direction);
std::optional<Direction> direction_of(std::string_view text);

// One `sync_blobs` row; the direction travels beside it.
struct Job {
  std::string blob_id;
  std::string meeting_id;
  std::string file;
  std::optional<std::string> kind;
  std::optional<std::int64_t> sample_rate;
  std::optional<std::int64_t> duration_ms;
  std::string state;
  std::optional<std::int64_t> parts;
  std::optional<std::int64_t> part_bytes;
  std::int64_t parts_done = 0;
  std::optional<std::int64_t> plain_bytes;
  std::optional<std::string> plain_sha256;
  std::optional<std::int64_t> sealed_bytes;
  std::optional<std::string> sealed_sha256;
  std::optional<std::string> last_error;
};

// The columns of `job_of`, in its order.
inline constexpr std::string_view kJobColumns =
    "blob_id, meeting_id, file, kind, sample_rate, duration_ms, state, parts, part_bytes, parts_done, plain_bytes, "
    "plain_sha256, sealed_bytes, sealed_sha256, last_error";
Job job_of(const qarn_core::Row& row);

// Why a step of a job ended early.
class Stop {
 public:
  enum class Kind { Held, Retry, RetryLong, RetryNow, Fail, Changed, Sync };

  static Stop held() { return Stop(Kind::Held, {}); }
  static Stop retry(std::string_view sentence) { return Stop(Kind::Retry, std::string(sentence)); }
  static Stop retry_long(std::string_view sentence) { return Stop(Kind::RetryLong, std::string(sentence)); }
  static Stop retry_now(std::string_view sentence) { return Stop(Kind::RetryNow, std::string(sentence)); }
  static Stop fail(std::string_view sentence) { return Stop(Kind::Fail, std::string(sentence)); }
  static Stop changed() { return Stop(Kind::Changed, {}); }
  static Stop sync(SyncError error);

  // A relay that could not be reached is a Retry; any other sync error is
  // carried as it is.
  static Stop of(SyncError error);
  // Any file-system failure, and a blocking step that ended abnormally.
  static Stop file_trouble() { return retry(kReadOrWrite); }
  static Stop database(qarn_core::Error error) { return sync(SyncError(std::move(error))); }

  Kind kind() const { return kind_; }
  bool is(Kind kind) const { return kind_ == kind; }
  const std::string& sentence() const { return sentence_; }
  // Sync only.
  const std::optional<SyncError>& error() const { return error_; }
  // The sync error a caller that reports sync errors gets: the carried one,
  // or "a sync step stopped unexpectedly".
  SyncError into_sync() const;

 private:
  Stop(Kind kind, std::string sentence) : kind_(kind), sentence_(std::move(sentence)) {}
  Kind kind_;
  std::string sentence_;
  std::optional<SyncError> error_;
};

template <class T>
using Step = qarn_support::Result<T, Stop>;

// The stop of a blob request's status that the path does not handle itself.
Stop refusal(std::uint16_t status, std::string_view body);
// The body says {"error": "this relay does not store blobs"}.
bool blobs_off(std::string_view body);
// The body as JSON; JSON null when it is not JSON.
nlohmann::json json_of(std::string_view bytes);
// Two lower-case hexadecimal digits per byte.
std::string hex(std::span<const std::uint8_t> bytes);

// What is written for a job that ended with a stop.
struct JobOutcome {
  enum class Kind { Retry, RetryNow, Failed, Requeue };
  Kind kind = Kind::Requeue;
  std::string sentence;
  bool long_wait = false;  // Retry only: 30 minutes whatever the attempts
};

// The answer of `run_job` to the worker.
struct JobResult {
  enum class Kind { Done, Held, Later, Failed };
  Kind kind = Kind::Done;
  std::string sentence;  // Later and Failed

  friend bool operator==(const JobResult&, const JobResult&) = default;
};

// What `next_job_in` may pick.
struct JobFilter {
  enum class Downloads { None, All, Meetings };
  bool deletes = false;
  bool uploads = false;
  Downloads downloads = Downloads::None;
  std::vector<std::string> meetings;  // Meetings only
};

struct BlobCounts {
  std::int64_t uploads = 0;
  std::int64_t downloads = 0;
  std::int64_t bytes = 0;  // plain bytes still to move

  friend bool operator==(const BlobCounts&, const BlobCounts&) = default;
};

// Uploads and downloads waiting, and their plain bytes still to move.
qarn_core::Result<BlobCounts> counts(const qarn_core::Db& db);
// Removes finished rows last changed before `cut_off_ms`.
qarn_core::Result<std::int64_t> prune_done(const qarn_core::Db& db, std::int64_t cut_off_ms);
// Whether the library still holds the meeting.
qarn_core::Result<bool> meeting_exists(qarn_core::Conn& conn, std::string_view meeting_id);

// The stop check of long file work: the worker's token at the time it was
// taken, and the gate.
struct Halt {
  std::shared_ptr<BlobGate> gate;
  std::optional<client::CancelToken> token;

  bool cancelled() const { return token && token->is_cancelled(); }
  // Cancelled, or the gate holds transfers: the work stops with Held.
  bool holds() const { return cancelled() || (gate && gate->transfers()); }
};

// One transfer's rate limit, counted from its creation.
class Throttle {
 public:
  Throttle(std::uint64_t rate, std::shared_ptr<client::SyncClock> clock);
  // The pause that keeps the average since the start at or below the rate
  // once `bytes` more have moved; none when no pause is due.
  std::optional<std::chrono::milliseconds> after(std::uint64_t bytes);

 private:
  std::uint64_t rate_;
  std::uint64_t sent_ = 0;
  std::shared_ptr<client::SyncClock> clock_;
  std::chrono::steady_clock::time_point start_;
};

// Part arithmetic: every part but the last is full; a file has one part at
// least and 65,536 at most; a sealed part is 40 bytes longer.
std::uint64_t part_count(std::uint64_t size, std::uint64_t part_bytes);
std::uint64_t part_len(std::uint64_t size, std::uint64_t part_bytes, std::uint64_t index);
// "<blob id>/<index>": binds a sealed part to its blob and place.
std::string part_aad(std::string_view blob_id, std::uint64_t index);
// Nonce, ciphertext, tag. The nonce is derived from the key, the blob id, the
// index and the plain bytes, so sealing a part again gives the same bytes.
std::vector<std::uint8_t> seal_part(const qarn_core::Key& key, std::string_view blob_id, std::uint64_t index,
                                    std::span<const std::uint8_t> plain);
// One part of a file to upload, sealed; Changed when the file no longer has
// `expected_size` bytes.
Step<std::vector<std::uint8_t>> read_sealed_part(const qarn_core::Key& key, const std::filesystem::path& path,
                                                 std::string_view blob_id, std::uint64_t index,
                                                 std::uint64_t part_bytes, std::uint64_t expected_size);

// A file read once for upload.
struct Prepared {
  std::string plain_sha256;
  std::string sealed_sha256;
  std::uint64_t plain_bytes = 0;
  std::uint64_t parts = 0;
  std::uint64_t sealed_bytes = 0;
};

// Blocking: digests, size and part count of a file, one part in memory at a
// time.
Step<Prepared> prepare_file(const qarn_core::Key& key, const std::filesystem::path& path, std::string_view blob_id,
                            std::uint64_t part_bytes, const Halt& halt);
// Blocking: the lower-case hexadecimal SHA-256 of a whole file.
Step<std::string> hash_file(const std::filesystem::path& path, const Halt& halt);

class BlobJobs {
 public:
  // `clock` times pauses and the rate limit; the steady clock when none.
  static std::shared_ptr<BlobJobs> make(const SyncConfig& config, std::shared_ptr<qarn_core::Db> db,
                                        std::shared_ptr<Transport> transport, std::filesystem::path data_dir,
                                        std::shared_ptr<BlobGate> gate, BlobOptions options,
                                        std::shared_ptr<client::SyncClock> clock = nullptr);
  BlobJobs(const SyncConfig& config, std::shared_ptr<qarn_core::Db> db, std::shared_ptr<Transport> transport,
           std::filesystem::path data_dir, std::shared_ptr<BlobGate> gate, BlobOptions options,
           std::shared_ptr<client::SyncClock> clock);

  // Whether recordings travel with the configured method: not through the
  // hosted service.
  bool recordings_on() const { return recordings_on_; }
  const BlobOptions& options() const { return options_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::shared_ptr<qarn_core::Db>& db() const { return db_; }
  const std::shared_ptr<BlobGate>& gate() const { return gate_; }

  // The worker's stop token; none removes it.
  void watch(std::optional<client::CancelToken> token);
  Halt halt() const;
  // Ends when no file or database step of this runner runs any more.
  qarn_core::Awaitable<void> settled();
  std::int64_t steps_running() const { return in_flight_->load(); }

  // The next due job as (blob id, direction text).
  qarn_core::Awaitable<qarn_core::Result<std::optional<std::pair<std::string, std::string>>>> next_job_in(
      JobFilter filter, std::int64_t now_ms);
  qarn_core::Awaitable<Result<JobResult>> run_job(Capabilities capabilities, std::string blob_id,
                                                  Direction direction);

  // Blocking: the open upload of that file, or a new one.
  Result<std::string> queue_upload(std::string_view meeting_id, std::string_view file,
                                   const std::optional<std::string>& kind, std::optional<std::int64_t> sample_rate,
                                   std::optional<std::int64_t> duration_ms) const;
  // Plain bytes per part for this relay.
  std::uint64_t up_part_bytes(const Capabilities& capabilities) const;
  // Blocking: queues a download of every file of the meeting's `track_blobs`
  // that is not in its folder, and queues a finished one again; gives how
  // many were queued.
  qarn_core::Result<std::size_t> queue_download(std::string_view meeting_id) const;

  // Steps shared by the paths.
  qarn_core::Awaitable<Step<std::optional<Job>>> load(std::string blob_id, Direction direction);
  qarn_core::Awaitable<Result<void>> set_state(std::string blob_id, Direction direction, std::string state);
  qarn_core::Awaitable<Step<void>> drop_row(std::string blob_id, Direction direction);
  qarn_core::Awaitable<Step<void>> restart(std::string old_id, std::string new_id);
  qarn_core::Awaitable<Step<void>> set_parts_done(std::string blob_id, Direction direction, std::int64_t count);
  // Blocking: writes the outcome of a stopped job.
  qarn_core::Result<void> settle(std::string_view blob_id, Direction direction, const JobOutcome& outcome,
                                 std::int64_t now_ms) const;
  // One relay request with the gate watched every half second.
  qarn_core::Awaitable<Step<Response>> send(Method method, std::string path, std::optional<std::string> body,
                                            std::chrono::milliseconds timeout);
  // A pause that ends with Held as soon as the gate holds.
  qarn_core::Awaitable<Step<void>> wait(std::chrono::milliseconds duration);
  qarn_core::Awaitable<Step<void>> delete_remote(std::string blob_id);

  // The upload.
  qarn_core::Awaitable<Step<Prepared>> prepare(std::filesystem::path path, std::string blob_id,
                                               std::uint64_t part_bytes);
  qarn_core::Awaitable<Step<void>> save_prepared(Job& job, Prepared prepared, std::uint64_t part_bytes);
  // True when the meeting disappeared before the upload finished.
  qarn_core::Awaitable<Step<bool>> up_round(Job& job, Capabilities capabilities, std::filesystem::path path);
  qarn_core::Awaitable<Step<void>> put_parts(Job& job, std::filesystem::path path,
                                             std::vector<std::uint64_t> indexes);
  qarn_core::Awaitable<Step<void>> complete(Job& job, std::filesystem::path path);
  // None when halted; otherwise whether the meeting had disappeared.
  qarn_core::Awaitable<Step<std::optional<bool>>> finish_up(Job& job);

  // The blocking-pool hand-over of every file and database step, counted in
  // `steps_running`. Defined in the runner's sources.
  template <class T, class F>
  qarn_core::Awaitable<Step<T>> tracked(F work);
  template <class T, class F>
  qarn_core::Awaitable<Step<T>> db_step(F op);

 private:
  qarn_core::Awaitable<Step<void>> up(Job& job, Capabilities capabilities);
  qarn_core::Awaitable<Step<void>> up_rounds(Job& job, const Capabilities& capabilities,
                                             const std::filesystem::path& path);
  qarn_core::Awaitable<Step<void>> forget_gone_meeting(const Job& job, Direction direction);
  qarn_core::Awaitable<Step<bool>> meeting_here(std::string meeting_id);
  qarn_core::Awaitable<Step<void>> delete_job(Job& job);
  qarn_core::Awaitable<Step<void>> down(Job& job, Capabilities capabilities);
  qarn_core::Awaitable<Step<void>> down_parts(Job& job, std::filesystem::path partial, std::uint64_t start);
  qarn_core::Awaitable<Step<void>> finish_down(const Job& job, std::optional<std::filesystem::path> landed);
  qarn_core::Awaitable<Step<void>> corrupt_part(Job& job, std::filesystem::path partial);
  // Parts of a blob that would not open since its last good part; the third
  // throws the partial file away.
  int note_bad_part(const std::string& blob_id);
  void forget_bad_parts(const std::string& blob_id);
  qarn_core::Awaitable<Step<void>> send_all_again(Job& job, const std::filesystem::path& path);

  Token token_;
  std::filesystem::path data_dir_;
  qarn_core::Key key_;
  std::shared_ptr<qarn_core::Db> db_;
  std::shared_ptr<Transport> transport_;
  std::shared_ptr<BlobGate> gate_;
  std::shared_ptr<std::atomic<std::int64_t>> in_flight_ = std::make_shared<std::atomic<std::int64_t>>(0);
  BlobOptions options_;
  std::shared_ptr<client::SyncClock> clock_;
  mutable std::mutex watch_mutex_;
  std::optional<client::CancelToken> watch_token_;
  bool recordings_on_ = false;
  std::mutex bad_parts_mutex_;
  std::map<std::string, int> bad_parts_;
};

}  // namespace qarn_sync::blobs
