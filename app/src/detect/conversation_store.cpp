// The storage side of always-on conversations: the meeting row, its folder
// and `mic.wav`, the disk checks and today's count.
#include <algorithm>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "corvane/bridge/helpers.hpp"
#include "corvane/detect/conversations.hpp"
#include "corvane/detect/service.hpp"
#include "corvane/recording/disk.hpp"
#include "corvane/shell/local_time.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_core/repo/dictation.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/civil_days.hpp"

namespace corvane::detect::always_on {
namespace {

namespace fs = std::filesystem;
using qarn_core::repo::MeetingRepo;
using qarn_core::repo::Source;
using qarn_core::repo::Status;
using service::kTarget;

constexpr std::string_view kRefused = "the database refused it";

}  // namespace

void remove_meeting(const qarn_core::Db& db, const fs::path& data_dir, const std::string& meeting_id) {
  if (auto deleted = MeetingRepo(db).delete_(meeting_id); !deleted)
    corvane::commands::log_core_error("always-on conversation delete", deleted.error());
  auto folder = qarn_core::paths::meeting_dir_in(data_dir, meeting_id);
  if (!folder) return;
  std::error_code error;
  fs::remove_all(*folder, error);
  if (error && error != std::errc::no_such_file_or_directory)
    qarn_log::warn(kTarget, "cannot remove {}: {}", folder->string(), error.message());
}

std::int64_t local_midnight_ms(std::int64_t now_ms) {
  using corvane::local_time::offset_at;
  const auto offset_s = offset_at(now_ms / 1'000);
  if (offset_s) {
    const auto local = qarn_import::LocalTime::utc_civil(now_ms + *offset_s * 1'000);
    for (const std::uint8_t hour : {0, 1}) {
      const auto at = qarn_import::LocalTime::from_fields(local.year(), local.month(), local.day(), hour, 0, 0);
      if (auto utc = corvane::local_time::local_to_utc_ms(at)) return *utc;
    }
  }
  return qarn_support::floor_div(now_ms, qarn_support::kDayMs) * qarn_support::kDayMs;
}

DbSink::DbSink(std::shared_ptr<qarn_core::Db> db, fs::path data_dir, std::shared_ptr<state::SharedSettings> settings,
               OnChange on_change, FreeBytes probe, std::function<std::int64_t()> wall_ms)
    : db_(std::move(db)),
      data_dir_(std::move(data_dir)),
      settings_(std::move(settings)),
      on_change_(std::move(on_change)),
      probe_(std::move(probe)),
      wall_ms_(std::move(wall_ms)) {}

void DbSink::count_today() {
  auto started = MeetingRepo(*db_).list({.since = local_midnight_ms(wall_ms_())});
  if (!started) {
    corvane::commands::log_core_error("always-on count", started.error());
    today_ = 0;
    return;
  }
  const auto count = std::ranges::count_if(*started, [](const auto& m) { return m.source == Source::always_on; });
  today_ = static_cast<std::uint32_t>(
      std::min<std::int64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// The start check of a recording; logs only when the answer changes.
bool DbSink::has_room() {
  auto free = probe_(data_dir_);
  if (!free) {
    notice_.reset();
    return true;
  }
  if (disk::start_check(*free)) {
    if (!notice_) qarn_log::warn(kTarget, "always-on: {} free, not saving conversations", disk::human(*free));
    notice_ = disk::always_on_message(*free);
    return false;
  }
  if (notice_) qarn_log::info(kTarget, "always-on: room on the disk again, saving conversations");
  notice_.reset();
  return true;
}

qarn_support::Result<void, std::string> DbSink::create(std::int64_t started_at) {
  std::string device_name;
  std::string collection_name;
  if (settings_) {
    std::lock_guard lock(settings_->mutex);
    device_name = settings_->value.device_name;
    collection_name = settings_->value.default_collection;
  }
  auto collection = qarn_core::repo::CollectionRepo(*db_).by_name(collection_name);
  if (!collection) {
    corvane::commands::log_core_error("always-on conversation", collection.error());
    return std::unexpected(std::string(kRefused));
  }
  std::optional<std::string> collection_id;
  if (*collection) collection_id = (*collection)->id;
  auto meeting = MeetingRepo(*db_).create({.title = std::nullopt,
                                           .started_at = started_at,
                                           .source = Source::always_on,
                                           .origin_device = device_name,
                                           .collection_id = collection_id});
  if (!meeting) {
    corvane::commands::log_core_error("always-on conversation", meeting.error());
    return std::unexpected(std::string(kRefused));
  }
  const std::string id = meeting->id;
  auto folder = qarn_core::paths::meeting_dir_in(data_dir_, id);
  if (!folder) {
    corvane::commands::log_core_error("always-on conversation", folder.error());
    remove_meeting(*db_, data_dir_, id);
    return std::unexpected(std::string(kRefused));
  }
  std::error_code made;
  fs::create_directories(*folder, made);
  if (made) {
    remove_meeting(*db_, data_dir_, id);
    return std::unexpected(fmt::format("cannot create {}: {}", folder->string(), made.message()));
  }
  auto writer = qarn_audio::wav::TrackWav::create(*folder / kTrackFile);
  if (!writer) {
    remove_meeting(*db_, data_dir_, id);
    return std::unexpected(fmt::format("cannot create {}: {}", kTrackFile, writer.error().message()));
  }
  open_.emplace(OpenConversation{.meeting_id = id,
                                 .registration = qarn_core::InProgress::start(id),
                                 .writer = std::move(*writer)});
  return {};
}

void DbSink::start(std::int64_t started_at) {
  if (open_) {
    qarn_log::warn(kTarget, "always-on: a conversation began before the last one ended");
    const std::string id = open_->meeting_id;
    open_.reset();  // the writer goes unfinished: the file goes with the folder
    remove_meeting(*db_, data_dir_, id);
    on_change_(id, false);
  }
  if (!has_room()) return;
  if (auto created = create(started_at); !created) {
    qarn_log::error(kTarget, "always-on: cannot save a conversation: {}", created.error());
    return;
  }
  count_today();
  on_change_(open_->meeting_id, false);
}

void DbSink::audio(std::span<const float> samples) {
  if (!open_ || open_->write_failed || open_->disk_full) return;
  open_->since_disk_check += samples.size();
  if (open_->since_disk_check >= kDiskCheckSamples) {
    open_->since_disk_check = 0;
    auto free = probe_(data_dir_);
    if (free && disk::while_recording(*free).kind == disk::Verdict::Kind::Stop) {
      qarn_log::warn(kTarget, "always-on: {} free, the conversation stops here", disk::human(*free));
      open_->disk_full = true;
      notice_ = disk::always_on_message(*free);
      return;
    }
  }
  if (auto written = open_->writer->write(samples); !written) {
    qarn_log::error(kTarget, "always-on: cannot write {}: {}", kTrackFile, written.error().message());
    open_->write_failed = true;
    return;
  }
  open_->samples_written += samples.size();
}

void DbSink::end(std::int64_t started_at, std::uint64_t length_ms, std::uint64_t recorded_ms,
                 std::optional<std::uint64_t> dictated_ms) {
  if (!open_) return;
  OpenConversation conversation = std::move(*open_);
  open_.reset();
  if (auto finished = std::move(*conversation.writer).finalize(); !finished)
    qarn_log::warn(kTarget, "always-on: cannot finish {}: {}", kTrackFile, finished.error().message());
  conversation.writer.reset();

  std::uint64_t duration = recorded_ms;
  std::int64_t ended_at = started_at + static_cast<std::int64_t>(length_ms);
  if (conversation.write_failed || conversation.disk_full) {
    duration = std::min(duration, conversation.samples_written / kSamplesPerMs);
    ended_at = std::min(ended_at, started_at + static_cast<std::int64_t>(duration));
  }
  const std::string& id = conversation.meeting_id;
  if (dictated_ms) {
    // The dictation's words are the user's, not the conversation's.
    const std::uint64_t tail = std::min(duration, *dictated_ms);
    const std::uint64_t offset = duration - tail;
    if (offset < duration) {
      if (auto marked = qarn_core::repo::DictationRepo(*db_).add_mark(id, offset, duration, true, std::nullopt);
          !marked)
        corvane::commands::log_core_error("always-on dictation mark", marked.error());
    }
  }
  const MeetingRepo meetings(*db_);
  auto ended = meetings.set_ended(id, ended_at, static_cast<std::int64_t>(duration));
  if (ended) ended = meetings.set_status(id, Status::processing, std::nullopt);
  if (!ended) corvane::commands::log_core_error("always-on conversation end", ended.error());
  qarn_core::mark_waiting(id);
  on_change_(id, true);
}

void DbSink::discard() {
  if (!open_) return;
  const std::string id = open_->meeting_id;
  open_.reset();
  remove_meeting(*db_, data_dir_, id);
  count_today();
  on_change_(id, false);
}

}  // namespace corvane::detect::always_on
