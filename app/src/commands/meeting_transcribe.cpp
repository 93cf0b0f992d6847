// Transcribing a failed meeting again (`transcribe_again`). A job that failed
// for a passing reason (no network for the models, an engine that could not
// start, a time-out) keeps the meeting's audio, and nothing else ever runs
// its job again: the start-up resume takes only meetings cut off mid-way.
// This runs the same foreground job as that resume, so the page sees the
// same status, stages and events as for a just-stopped recording.

#include "corvane/commands/meetings.hpp"
#include "corvane/recording/pipeline_jobs.hpp"
#include "corvane/shell/runtime.hpp"
#include "library_call.hpp"
#include "meetings_private.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_core/pipeline/track_files.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/tracks.hpp"
#include "qarn_core/runtime/in_progress.hpp"

namespace corvane::commands::meetings {
namespace {

namespace fs = std::filesystem;
using qarn_core::Db;
using qarn_core::pipeline::admission::JobHold;
using qarn_core::repo::MeetingRepo;
using qarn_core::repo::Status;
using qarn_core::repo::TrackKind;

// Why the meeting cannot be transcribed again, or nothing when it can.
Answered<void> check_again(const Db& db, const fs::path& data_dir, const std::string& id) {
  auto folder = qarn_core::paths::meeting_dir_in(data_dir, id);
  if (!folder) return std::unexpected(std::string(kMeetingGone));
  auto meeting = MeetingRepo(db).get(id);
  if (!meeting) return std::unexpected(db_error(meeting.error()));
  if (!*meeting) return std::unexpected(std::string(kMeetingGone));
  switch ((*meeting)->status) {
    case Status::recording: return std::unexpected(std::string(kStillRecording));
    case Status::processing: return std::unexpected(std::string(kStillProcessing));
    case Status::ready: return std::unexpected(std::string(kAlreadyTranscribed));
    case Status::failed: break;
  }
  auto audio = audio_to_transcribe(db, *folder, id, (*meeting)->source);
  if (!audio) return std::unexpected(db_error(audio.error()));
  if (!*audio) return std::unexpected(std::string(kNoAudioLeft));
  return {};
}

qarn_core::Awaitable<Reply> transcribe_again(Call call) {
  auto app_state = call.state<state::AppState>();
  if (!app_state) co_return std::unexpected(std::move(app_state.error()));
  auto raw = call.string_arg("id");
  if (!raw) co_return std::unexpected(std::move(raw.error()));
  const std::string id = trimmed_id(*raw);
  auto work = [id](const Db& db, const fs::path& data_dir) -> Reply {
    auto usable = check_again(db, data_dir, id);
    if (!usable) return std::unexpected(std::move(usable.error()));
    return json_null();
  };
  // Named, not a temporary of the co_await: g++ 12 destroys those twice.
  Library library{(*app_state)->db, (*app_state)->data_dir};
  auto checked = co_await reply_on(std::move(library), std::move(work));
  if (!checked) co_return checked;
  // Refused while an update installs, as every job the person starts is;
  // once held, the job's own admission cannot be refused.
  auto hold = JobHold::admit();
  if (!hold) co_return std::unexpected(std::string(qarn_core::pipeline::admission::kInstallingText));
  // Failed, but already queued here again: two presses must not run the
  // job twice.
  if (qarn_core::is_in_progress(id)) co_return std::unexpected(std::string(kStillProcessing));
  pipeline_jobs::spawn_process((*app_state)->pipeline, id, std::move(*hold), runtime::context());
  co_return json_null();
}

bool file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

qarn_core::Result<bool> audio_to_transcribe(const Db& db, const fs::path& folder, std::string_view meeting_id,
                                            qarn_core::repo::Source source) {
  if (source == qarn_core::repo::Source::import) {
    const auto tracks = QARN_TRY(qarn_core::repo::TrackRepo(db).for_meeting(meeting_id));
    for (const auto& track : tracks) {
      if (track.kind != TrackKind::Mixed) continue;
      auto file = qarn_core::pipeline::safe_join(folder, track.file);
      if (file && file_exists(*file)) return true;
    }
    return false;
  }
  for (TrackKind kind : {TrackKind::Mic, TrackKind::System}) {
    const auto names = qarn_core::pipeline::track_file_names(kind);
    if (file_exists(folder / names.wav) || file_exists(folder / names.flac)) return true;
  }
  return false;
}

qarn_core::Result<bool> failed_with_audio(const Db& db, const fs::path& data_dir,
                                          const qarn_core::repo::MeetingSummary& row) {
  if (row.status != Status::failed) return false;
  // A row whose id names no folder has nothing there to transcribe.
  auto folder = qarn_core::paths::meeting_dir_in(data_dir, row.id);
  if (!folder) return false;
  return audio_to_transcribe(db, *folder, row.id, row.source);
}

std::vector<Command> transcribe_commands() {
  return {{.name = "transcribe_again", .mode = Mode::Async, .async = transcribe_again}};
}

}  // namespace corvane::commands::meetings
