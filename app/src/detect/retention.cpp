// Retention of always-on audio: conversations transcribed longer ago than `keep_audio_days` lose their `.wav` and
// `.flac` files; the meeting, its transcript and its other files stay.
#include "corvane/detect/retention.hpp"

#include <limits>
#include <system_error>

#include "corvane/bridge/helpers.hpp"
#include "corvane/detect/service.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/civil_days.hpp"
#include "qarn_support/text.hpp"

namespace corvane::detect::retention {
namespace {

namespace fs = std::filesystem;
using qarn_core::repo::MeetingRepo;
using qarn_core::repo::Source;
using qarn_core::repo::Status;
using service::kTarget;


bool is_audio(const fs::path& file) {
  const std::string extension = qarn_support::ascii_lower(file.extension().string());
  return extension == ".wav" || extension == ".flac";
}

// Deletes the audio files directly in the folder; true when one went.
bool delete_audio(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) {
    if (error != std::errc::no_such_file_or_directory)
      qarn_log::warn(kTarget, "always-on retention: {}: {}", folder.string(), error.message());
    return false;
  }
  bool deleted = false;
  for (const fs::directory_entry& entry : entries) {
    std::error_code kind;
    if (!is_audio(entry.path()) || entry.symlink_status(kind).type() != fs::file_type::regular) continue;
    std::error_code removed;
    if (fs::remove(entry.path(), removed)) deleted = true;
    else if (removed && removed != std::errc::no_such_file_or_directory)
      qarn_log::warn(kTarget, "cannot delete {}: {}", entry.path().string(), removed.message());
  }
  return deleted;
}

}  // namespace

std::vector<std::string> pick(const std::vector<qarn_core::repo::Meeting>& meetings, std::int64_t cutoff_ms) {
  std::vector<std::string> ids;
  for (const auto& meeting : meetings)
    if (meeting.source == Source::always_on && meeting.status == Status::ready &&
        meeting.ended_at.value_or(meeting.started_at) < cutoff_ms)
      ids.push_back(meeting.id);
  return ids;
}

void sweep(App& app, const state::AppState& shared, std::int64_t now_ms) {
  auto detection = app.states().get<service::DetectService>();
  if (!detection) return;
  const std::uint32_t days = detection->settings().always_on.keep_audio_days;
  if (days == 0) return;
  auto ready = MeetingRepo(*shared.db).list_by_status({Status::ready});
  if (!ready) {
    commands::log_core_error("always-on retention", ready.error());
    return;
  }
  const std::int64_t keep_ms = static_cast<std::int64_t>(days) * qarn_support::kDayMs;
  const std::int64_t cutoff = now_ms >= std::numeric_limits<std::int64_t>::min() + keep_ms
                                  ? now_ms - keep_ms
                                  : std::numeric_limits<std::int64_t>::min();
  std::size_t emptied = 0;
  for (const std::string& id : pick(*ready, cutoff)) {
    auto folder = qarn_core::paths::meeting_dir_in(shared.data_dir, id);
    if (folder && delete_audio(*folder)) ++emptied;
  }
  if (emptied > 0)
    qarn_log::info(kTarget, "always-on: deleted the audio of {} conversation(s) past {} days", emptied, days);
}

}  // namespace corvane::detect::retention
