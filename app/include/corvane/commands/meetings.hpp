// The page's meeting views: the meeting list with its filter, full-text
// search, the sidebar badges, the collections and the meeting page, which
// only read the library and answer the records of corvane/views/dto.hpp; and the
// single-meeting changes: deleting a meeting (with the start-up sweep of the
// folders deletions left behind), filing it in a collection, naming a
// collection's assistant and transcribing a failed meeting again. Each runs its work on the blocking pool and answers
// a value or one sentence.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "corvane/shell/meeting_folders.hpp"
#include "corvane/views/dto.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/people.hpp"

namespace corvane::commands::sync {
class SyncWakeups;
}
namespace corvane::state {
struct AppState;
}

namespace corvane::commands::meetings {

inline constexpr std::string_view kTarget = "corvane::commands::meetings";

inline constexpr std::string_view kCollectionGone = "That collection no longer exists.";
inline constexpr std::string_view kStillRecording = "This meeting is still recording. Stop the recording first.";
inline constexpr std::string_view kStillProcessing =
    "This meeting is still being transcribed. Try again when it is done.";
inline constexpr std::string_view kAlreadyTranscribed = "This meeting is already transcribed.";
inline constexpr std::string_view kNoAudioLeft =
    "The recording of this meeting is no longer on this computer, so it cannot be transcribed again.";
inline constexpr std::string_view kFolderStays =
    "The meeting was deleted, but its audio folder could not be removed yet. It is removed the next time the app "
    "starts.";
inline constexpr std::string_view kDeleteFinishesAtStart =
    "The meeting's recordings were deleted, but the rest of it could not be removed yet. It is removed the next "
    "time the app starts.";
inline constexpr std::string_view kAgentNameTooLong = "An agent name can be at most 64 characters.";
inline constexpr std::size_t kMaxAgentNameChars = 64;

// The library's people by id.
using People = std::unordered_map<std::string, qarn_core::repo::Person>;

// The speakers' names, colours and people from the meeting's speaker rows and
// imported labels, in the list's order. Given the meeting's words (the
// meeting page), unnamed speakers are numbered by their first word ("Speaker
// 2"); without them (the meeting list) they are all "Speaker".
Answered<std::vector<dto::SpeakerRef>> resolve_speakers(const qarn_core::Db& db, const std::string& meeting_id,
                                                        std::vector<dto::SpeakerRef> refs, const People& people,
                                                        const std::vector<qarn_core::repo::WordRow>* words = nullptr);

// `list_meetings`: newest first, each row with its one-line summary; a
// failed row says whether its audio is still in its folder under data_dir.
Answered<std::vector<dto::MeetingSummary>> list(const qarn_core::Db& db, const std::filesystem::path& data_dir,
                                                const dto::ListQuery& query);
// What a search answers: every meeting with its count and the first few
// passages of the first 50; given `meetings` (a next page, named from the
// first answer's list), those meetings alone with their first few; given
// `more`, that meeting alone with its next page of passages. A page named
// by its meetings costs what they hold, whatever the library holds.
struct SearchSpan {
  struct More {
    std::string meeting_id;
    std::uint32_t offset = 0;  // how many of its passages were shown already
  };
  std::optional<std::vector<std::string>> meetings;
  std::optional<More> more;
};

// `search`: every meeting holding the words, the meeting of the best passage
// first, each with its number of passages, or the meetings `span` names;
// with the passages it asks, in the order they were said. A blank query
// finds nothing.
Answered<std::vector<dto::MeetingHits>> find(const qarn_core::Db& db, std::string_view query,
                                             const SearchSpan& span = {});
// `sidebar_counts`.
Answered<dto::SidebarCounts> counts(const qarn_core::Db& db);
// `list_collections`, each with its number of meetings and its assistant.
Answered<std::vector<dto::Collection>> collections(const qarn_core::Db& db);
// `get_meeting`: the id is only trimmed and upper-cased, so one that names no
// meeting answers that the meeting no longer exists. When only the sync
// service holds the recording and `sync` is given, it is asked to fetch it.
// A recording that waits for its seek table is not ready to play; once it
// is, `recording_ready` is called with the meeting's id (on another thread).
using RecordingReady = std::function<void(const std::string& meeting_id)>;
// What `get_meeting` tells once a page's recording is ready: the program's
// start registers one among the app's managed states, as its app lives as
// long as the process. The pass's thread reaches it only through a weak
// reference, so no thread holds an app it does not own; without one (the
// command tests, `corvane mcp`) nobody is told.
struct RecordingReadyAnnouncer {
  RecordingReady announce;
};
// Whether the page's record carries the meeting's words. A three-hour
// meeting holds some 30,000 of them, most of its answer: the page asks for
// its turns without them, shows those at once, and reads the words apart
// with `meeting_words`.
enum class DetailWords { included, left_out };
Answered<dto::MeetingDetail> detail(const qarn_core::Db& db, const std::filesystem::path& data_dir,
                                    std::string_view id, sync::SyncWakeups* sync,
                                    RecordingReady recording_ready = {},
                                    DetailWords words = DetailWords::included);
// `meeting_words`: every word of the meeting by track kind, then index, as
// the record of `get_meeting` carries them; the id as there.
Answered<std::vector<dto::Word>> words(const qarn_core::Db& db, std::string_view id);

// Deletes one meeting whose stored status is ready or failed: its folder
// marked as being deleted and its recordings freed, then its rows in one
// transaction, then the folder. `id` is already trimmed and upper-cased. When
// only the folder stays behind the answer is `kFolderStays`: the meeting is
// gone all the same, and the next start's sweep removes the folder. When the
// rows stay (the disk is full) it is `kDeleteFinishesAtStart`: the meeting
// shows as being deleted until the next start finishes it.
Answered<void> remove(const qarn_core::Db& db, const std::filesystem::path& data_dir, const std::string& id);

// The removal of a meeting's folder and the start-up sweep of the folders
// deletions left behind (meeting_folders.hpp), which the shared state's
// opening runs as well.
using meeting_folders::being_deleted;
using meeting_folders::deleting_dir;
using meeting_folders::finish_deletes;
using meeting_folders::remove_dir;
using meeting_folders::replace_tree_removal;
using meeting_folders::sweep_deleted;
using meeting_folders::TreeRemoval;

// Files the meeting in the collection, or in none; the collection is checked
// first.
Answered<void> move_to(const qarn_core::Db& db, const std::string& meeting_id,
                       const std::optional<std::string>& collection_id);

// Sets the name of the assistant a collection's meetings are handed to:
// trimmed, free of control characters, at most 64 characters; none or blank
// clears it.
Answered<void> set_agent(const qarn_core::Db& db, const std::string& collection_id,
                         const std::optional<std::string>& agent_name);

// `set_agent` on the blocking pool with the state's database, for callers
// outside the command bridge (the applier of approved setting requests waits
// for it from its own thread through `qarn_core::block_on`). Sends no event.
qarn_core::Awaitable<Answered<void>> set_collection_agent(std::shared_ptr<const state::AppState> state,
                                                          std::string collection_id,
                                                          std::optional<std::string> agent_name);

// This module's entries for the command table.
std::vector<Command> commands();

}  // namespace corvane::commands::meetings
