// The meeting page (`get_meeting`): everything about one meeting in one
// record, and its words on their own (`meeting_words`). Opening a meeting is
// also when a synced library asks for its recording, when only the sync
// service holds it.
#include <algorithm>
#include <system_error>

#include "corvane/commands/meetings.hpp"
#include "corvane/bridge/helpers.hpp"
#include "corvane/commands/sync.hpp"
#include "corvane/shell/seek_tables.hpp"
#include "meetings_private.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/pipeline/files.hpp"
#include "qarn_core/repo/imports.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/tracks.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_support/utf8.hpp"

namespace corvane::commands::meetings {
namespace {

using qarn_core::Db;
using namespace qarn_core::repo;

constexpr std::string_view kMixFile = "mix.flac";

qarn_core::repo::MeetingSummary list_row(const Meeting& m) {
  return {.id = m.id,
          .title = m.title,
          .started_at = m.started_at,
          .ended_at = m.ended_at,
          .duration_ms = m.duration_ms,
          .source = m.source,
          .collection_id = m.collection_id,
          .status = m.status,
          .error = m.error};
}

// The transcript that came with an import beside audio is kept aside for
// the pipeline. It is shown beside a newer one once the meeting has been
// transcribed from audio (some turn then carries a key that is not an import
// key), and alone while the meeting has no transcript of its own: its
// recording is still waiting, failed, or was never brought in.
bool imported_turns_shown(const std::vector<qarn_core::repo::Turn>& turns) {
  return turns.empty() ||
         std::ranges::any_of(turns, [](const auto& t) { return t.speaker_key && !is_import_key(*t.speaker_key); });
}

// The page never waits for a seek table: the file it plays is put first in
// the pass's queue, and the page is told it is not ready to play until the
// meeting is announced again.
seek_tables::Playable prepare_played(const std::filesystem::path& file, const std::string& id,
                                     const RecordingReady& recording_ready) {
  auto ready = recording_ready ? std::function<void()>([recording_ready, id] { recording_ready(id); })
                               : std::function<void()>();
  return seek_tables::prepare(file, std::move(ready));
}

std::vector<dto::Word> word_views(const std::vector<WordRow>& rows) {
  std::vector<dto::Word> out;
  out.reserve(rows.size());
  for (const auto& w : rows) out.push_back(dto::word(w));
  return out;
}

qarn_core::Result<dto::MeetingDetail> detail_of(const Db& db, const std::filesystem::path& data_dir,
                                                const Meeting& meeting, const RecordingReady& recording_ready,
                                                DetailWords included) {
  const std::string& id = meeting.id;
  const auto folder = QARN_TRY(qarn_core::paths::meeting_dir_in(data_dir, id));
  auto tracks = QARN_TRY(TrackRepo(db).for_meeting(id));
  auto words = QARN_TRY(TranscriptRepo(db).words(id));
  auto turns = QARN_TRY(TranscriptRepo(db).turns(id));

  dto::MeetingDetail out;
  out.meeting = dto::MeetingSummary::from_row(list_row(meeting), turns, qarn_core::now_ms());
  const auto people = QARN_TRY(people_by_id(db));
  out.speakers = QARN_TRY(resolve_in(db, id, std::move(out.meeting.speakers), people, &words));
  out.meeting.speakers = out.speakers;

  const auto mix = folder / kMixFile;
  std::error_code ignored;
  const bool settled = meeting.status == Status::ready || meeting.status == Status::failed;
  if (std::filesystem::is_regular_file(mix, ignored)) {
    if (settled) {
      const auto playable = prepare_played(mix, id, recording_ready);
      out.recording_ready = playable.ready;
      out.playable_ms = playable.playable_ms;
    }
    out.mix_path = qarn_support::lossy_utf8(mix.native(), qarn_support::Replacement::maximal_subpart);
  } else {
    out.audio_on_server = QARN_TRY(TrackRepo(db).held_by_sync(id, kMixFile));
  }

  auto fields = QARN_TRY(MeetingRepo(db).summary_fields(id));
  if (fields) {
    out.summary_md = std::move(fields->summary_md);
    out.format_label = std::move(fields->format_label);
    out.summary_agent = std::move(fields->summary_agent);
  }

  auto receipt = QARN_TRY(ImportRepo(db).meeting_import(id));
  if (receipt) {
    out.imported = dto::imported(*receipt);
    if (imported_turns_shown(turns)) {
      auto imported_turns = QARN_TRY(ImportRepo(db).imported_turns(id));
      if (!imported_turns.empty()) {
        out.imported_turns.emplace();
        for (const auto& t : imported_turns) out.imported_turns->push_back(dto::imported_turn(t));
      }
    }
  }

  out.audio_to_transcribe = QARN_TRY(audio_to_transcribe(db, folder, id, meeting.source));
  // As the list has it: said of a failed meeting only.
  out.meeting.audio_to_transcribe = meeting.status == Status::failed && out.audio_to_transcribe;
  out.meeting.being_deleted = meeting_folders::being_deleted(data_dir, id);
  for (const auto& t : tracks) {
    // A meeting without a mix plays one of its tracks.
    if (auto file = qarn_core::pipeline::safe_join(folder, t.file); file && settled && !out.mix_path) {
      const auto playable = prepare_played(*file, id, recording_ready);
      out.recording_ready = out.recording_ready && playable.ready;
      if (!out.playable_ms) out.playable_ms = playable.playable_ms;
    }
    out.tracks.push_back(dto::track(t, folder));
  }
  // Read all the same: they number the unnamed speakers.
  if (included == DetailWords::included) out.words = word_views(words);
  for (const auto& t : turns) out.turns.push_back(dto::turn(t));
  out.ended_at = meeting.ended_at;
  out.engine = meeting.engine;
  out.error = meeting.error;
  return out;
}

// The meeting `id` names, or the sentence that says why there is none.
Answered<Meeting> meeting_named(const Db& db, const std::string& id) {
  auto meeting = MeetingRepo(db).get(id);
  if (!meeting) return std::unexpected(db_error(meeting.error()));
  if (!*meeting) return std::unexpected(std::string(kMeetingGone));
  return std::move(**meeting);
}

}  // namespace

Answered<dto::MeetingDetail> detail(const Db& db, const std::filesystem::path& data_dir, std::string_view id,
                                    sync::SyncWakeups* sync, RecordingReady recording_ready, DetailWords words) {
  const std::string wanted = trimmed_id(id);
  auto meeting = meeting_named(db, wanted);
  if (!meeting) return std::unexpected(std::move(meeting.error()));
  auto built = or_db_error(detail_of(db, data_dir, *meeting, recording_ready, words));
  if (built && built->audio_on_server && sync) sync->fetch_on_open(wanted);
  return built;
}

Answered<std::vector<dto::Word>> words(const Db& db, std::string_view id) {
  const std::string wanted = trimmed_id(id);
  if (auto meeting = meeting_named(db, wanted); !meeting) return std::unexpected(std::move(meeting.error()));
  auto rows = TranscriptRepo(db).words(wanted);
  if (!rows) return std::unexpected(db_error(rows.error()));
  return word_views(*rows);
}

}  // namespace corvane::commands::meetings
