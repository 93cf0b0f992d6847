// Deleting a meeting (`delete_meeting`, and each meeting of a bulk delete).
// A person deletes a meeting most of all when the disk is full, and the
// rows' transaction needs room to write: so the meeting's folder is first
// marked by a rename (which needs none), its recordings are freed, and only
// then do its rows go in one transaction, and the emptied folder last. Rows
// that still cannot go leave the meeting marked as being deleted, and the
// next start finishes the delete; a folder that cannot be removed stays
// behind for the start-up sweep. A meeting whose processing waits for room
// on the disk may be deleted whatever its status.

#include "corvane/commands/meetings.hpp"
#include "corvane/shell/events.hpp"
#include "library_call.hpp"
#include "meetings_private.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/runtime/in_progress.hpp"
#include "qarn_log/log.hpp"

namespace corvane::commands::meetings {
namespace {

namespace fs = std::filesystem;
using qarn_core::Db;
using qarn_core::repo::MeetingRepo;
using qarn_core::repo::Status;

qarn_core::Awaitable<Reply> delete_meeting(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto raw = call.string_arg("id");
  if (!raw) co_return std::unexpected(std::move(raw.error()));
  const std::string id = trimmed_id(*raw);
  auto work = [id](const Db& db, const fs::path& data_dir) -> Reply {
    auto removed = remove(db, data_dir, id);
    if (!removed) return std::unexpected(std::move(removed.error()));
    return json_null();
  };
  auto reply = co_await reply_on(std::move(*library), std::move(work));
  // A folder left behind still means the meeting is gone; one whose rows
  // stay now shows as being deleted.
  if (reply || reply.error() == kFolderStays || reply.error() == kDeleteFinishesAtStart)
    events::emit_updated(call.app(), id);
  co_return reply;
}

}  // namespace

Answered<void> remove(const Db& db, const fs::path& data_dir, const std::string& id) {
  auto folder = qarn_core::paths::meeting_dir_in(data_dir, id);
  if (!folder) return std::unexpected(std::string(kMeetingGone));

  auto meeting = MeetingRepo(db).get(id);
  if (!meeting) return std::unexpected(db_error(meeting.error()));
  if (!*meeting) return std::unexpected(std::string(kMeetingGone));
  // A meeting whose processing waits for room is what a person deletes to
  // make room: the hold keeps its wait from ending under the delete, and the
  // wait ends once it finds the meeting gone. Otherwise the stored status
  // decides, not the work in progress of this process: a recording or a
  // transcription of another process counts too.
  auto room_wait = qarn_core::InProgress::hold_room_wait(id);
  if (!room_wait) {
    if ((*meeting)->status == Status::recording) return std::unexpected(std::string(kStillRecording));
    if ((*meeting)->status == Status::processing) return std::unexpected(std::string(kStillProcessing));
  }

  // A meeting without a folder has nothing to mark or free; a folder that
  // cannot be renamed is removed after the rows, as it cannot be before.
  const fs::path marked = meeting_folders::deleting_dir(*folder);
  const auto mark = meeting_folders::mark_deleting(*folder);
  if (!mark && mark.error() != std::errc::no_such_file_or_directory) {
    qarn_log::warn(kTarget, "meeting {}: cannot mark its folder as being deleted: {}", id, mark.error().message());
  }
  const bool is_marked = mark.has_value();
  if (is_marked) meeting_folders::free_contents(marked);

  auto deleted = MeetingRepo(db).delete_(id);
  if (!deleted) {
    if (!is_marked) return std::unexpected(db_error(deleted.error()));
    qarn_log::warn(kTarget, "meeting {}: recordings freed, rows stay until the next start: {}", id,
                   deleted.error().message());
    return std::unexpected(std::string(kDeleteFinishesAtStart));
  }
  const fs::path left = is_marked ? marked : *folder;
  if (!*deleted) {
    if (is_marked) (void)remove_dir(left);
    return std::unexpected(std::string(kMeetingGone));
  }

  if (auto gone = remove_dir(left); !gone) {
    qarn_log::warn(kTarget, "meeting {} deleted, folder {} stays for now: {}", id, left.string(),
                   gone.error().message());
    return std::unexpected(std::string(kFolderStays));
  }
  return {};
}

std::vector<Command> deletion_commands() {
  return {{.name = "delete_meeting", .mode = Mode::Async, .async = delete_meeting}};
}

}  // namespace corvane::commands::meetings
