// Deleting a meeting (`delete_meeting`, and each meeting of a bulk delete):
// its rows go in one transaction, then its folder of audio files. The two
// steps are not atomic together, so a folder that cannot be removed stays
// behind and the start-up sweep removes it at the next start.
#include <atomic>
#include <chrono>
#include <thread>

#include "corvane/commands/meetings.hpp"
#include "corvane/shell/events.hpp"
#include "library_call.hpp"
#include "meetings_private.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_log/log.hpp"

namespace corvane::commands::meetings {
namespace {

namespace fs = std::filesystem;
using qarn_core::Db;
using qarn_core::repo::MeetingRepo;
using qarn_core::repo::Status;

constexpr int kRemoveAttempts = 3;
constexpr auto kRemovePause = std::chrono::milliseconds(150);

std::error_code remove_tree(const fs::path& folder) {
  std::error_code error;
  fs::remove_all(folder, error);
  return error;
}

std::atomic<TreeRemoval> tree_removal{remove_tree};

bool already_gone(const std::error_code& error) { return !error || error == std::errc::no_such_file_or_directory; }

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
  // A folder left behind still means the meeting is gone.
  if (reply || reply.error() == kFolderStays) events::emit_updated(call.app(), id);
  co_return reply;
}

}  // namespace

TreeRemoval replace_tree_removal(TreeRemoval removal) { return tree_removal.exchange(removal); }

qarn_support::Result<void, std::error_code> remove_dir(const fs::path& folder) {
  std::error_code error;
  for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kRemovePause);
    error = tree_removal.load()(folder);
    if (already_gone(error)) return {};
  }
  return std::unexpected(error);
}

Answered<void> remove(const Db& db, const fs::path& data_dir, const std::string& id) {
  auto folder = qarn_core::paths::meeting_dir_in(data_dir, id);
  if (!folder) return std::unexpected(std::string(kMeetingGone));

  auto meeting = MeetingRepo(db).get(id);
  if (!meeting) return std::unexpected(db_error(meeting.error()));
  if (!*meeting) return std::unexpected(std::string(kMeetingGone));
  // The stored status decides, not the work in progress of this process: a
  // recording or a transcription of another process counts too.
  if ((*meeting)->status == Status::recording) return std::unexpected(std::string(kStillRecording));
  if ((*meeting)->status == Status::processing) return std::unexpected(std::string(kStillProcessing));

  auto deleted = MeetingRepo(db).delete_(id);
  if (!deleted) return std::unexpected(db_error(deleted.error()));
  if (!*deleted) return std::unexpected(std::string(kMeetingGone));

  if (auto gone = remove_dir(*folder); !gone) {
    qarn_log::warn(kTarget, "meeting {} deleted, folder {} stays for now: {}", id, folder->string(),
                   gone.error().message());
    return std::unexpected(std::string(kFolderStays));
  }
  return {};
}

std::size_t sweep_deleted(const Db& db, const fs::path& data_dir) {
  std::size_t removed = 0;
  for (const auto& [name, folder] : qarn_core::paths::meeting_folders(data_dir)) {
    auto meeting = MeetingRepo(db).get(name);
    if (!meeting) {
      qarn_log::warn(kTarget, "sweep: {}", meeting.error().message());
      return removed;
    }
    if (*meeting) continue;
    if (auto gone = remove_dir(folder); !gone) {
      qarn_log::warn(kTarget, "cannot remove {}: {}", folder.string(), gone.error().message());
      continue;
    }
    qarn_log::info(kTarget, "removed the folder of deleted meeting {}", name);
    ++removed;
  }
  return removed;
}

std::vector<Command> deletion_commands() {
  return {{.name = "delete_meeting", .mode = Mode::Async, .async = delete_meeting}};
}

}  // namespace corvane::commands::meetings
