// The start-up repair of always-on conversations that a crash left open:
// each keeps what its `mic.wav` holds, or goes when that is too little.
#include <system_error>

#include "corvane/bridge/helpers.hpp"
#include "corvane/detect/conversations.hpp"
#include "corvane/detect/service.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_log/log.hpp"

namespace corvane::detect::always_on {
namespace {

namespace fs = std::filesystem;
using qarn_core::repo::Meeting;
using qarn_core::repo::MeetingRepo;
using qarn_core::repo::Source;
using qarn_core::repo::Status;
using service::kTarget;

enum class Repaired { Kept, Dropped, Left };

std::optional<std::int64_t> modified_ms(const fs::path& file) {
  std::error_code error;
  const auto written = fs::last_write_time(file, error);
  if (error) return std::nullopt;
  const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

Repaired repair_one(const qarn_core::Db& db, const fs::path& data_dir, const Meeting& meeting,
                    std::uint32_t min_speech_s) {
  auto folder = qarn_core::paths::meeting_dir_in(data_dir, meeting.id);
  std::error_code error;
  if (!folder || !fs::is_directory(*folder, error)) return Repaired::Left;
  const fs::path track = *folder / kTrackFile;
  const std::uint64_t least = min_speech_s == 0 ? kSamplesPerMs : std::uint64_t{min_speech_s} * 16'000;
  if (!fs::exists(track, error)) {
    remove_meeting(db, data_dir, meeting.id);
    return Repaired::Dropped;
  }
  // The last write of audio, before the repair touches the file.
  const auto written_at = modified_ms(track);
  auto samples = qarn_audio::wav::repair(track);
  if (!samples) {
    qarn_log::warn(kTarget, "always-on recovery: {} could not be repaired now ({}); left for the next start",
                   meeting.id, samples.error().message());
    return Repaired::Left;
  }
  if (*samples < least) {
    remove_meeting(db, data_dir, meeting.id);
    return Repaired::Dropped;
  }
  const auto duration = static_cast<std::int64_t>(*samples / kSamplesPerMs);
  const std::int64_t ended_at = std::max(written_at.value_or(meeting.started_at + duration), meeting.started_at);
  const MeetingRepo meetings(db);
  auto ended = meetings.set_ended(meeting.id, ended_at, duration);
  if (ended) ended = meetings.set_status(meeting.id, Status::processing, std::nullopt);
  if (!ended) corvane::commands::log_core_error("always-on recovery", ended.error());
  return Repaired::Kept;
}

}  // namespace

void repair_open_conversations(const qarn_core::Db& db, const fs::path& data_dir, std::uint32_t min_speech_s) {
  auto recording = MeetingRepo(db).list_by_status({Status::recording});
  if (!recording) {
    corvane::commands::log_core_error("always-on recovery", recording.error());
    return;
  }
  std::size_t kept = 0;
  std::size_t dropped = 0;
  for (const Meeting& meeting : *recording) {
    if (meeting.source != Source::always_on || meeting.ended_at) continue;
    switch (repair_one(db, data_dir, meeting, min_speech_s)) {
      case Repaired::Kept: ++kept; break;
      case Repaired::Dropped: ++dropped; break;
      case Repaired::Left: break;
    }
  }
  if (kept + dropped > 0)
    qarn_log::info(kTarget, "always-on: {} conversation(s) a crash left open were kept, {} dropped", kept, dropped);
}

}  // namespace corvane::detect::always_on
