// The page's meeting views: the meeting list with its filter, full-text
// search, the sidebar badges, the collections and the meeting page. All of
// them only read the library; each runs its work on the blocking pool and
// answers the records of corvane/dto.hpp or one sentence.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corvane/commands/bridge.hpp"
#include "corvane/dto.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/people.hpp"

namespace corvane::commands::sync {
class SyncHandle;
}

namespace corvane::commands::meetings {

template <class T>
using Answered = qarn_support::Result<T, std::string>;

// The library's people by id.
using People = std::unordered_map<std::string, qarn_core::repo::Person>;

// The speakers' names, colours and people from the meeting's speaker rows and
// imported labels, in the list's order. Given the meeting's words (the
// meeting page), unnamed speakers are numbered by their first word ("Speaker
// 2"); without them (the meeting list) they are all "Speaker".
Answered<std::vector<dto::SpeakerRef>> resolve_speakers(const qarn_core::Db& db, const std::string& meeting_id,
                                                        std::vector<dto::SpeakerRef> refs, const People& people,
                                                        const std::vector<qarn_core::repo::WordRow>* words = nullptr);

// `list_meetings`: newest first, each row with its one-line summary.
Answered<std::vector<dto::MeetingSummary>> list(const qarn_core::Db& db, const dto::ListQuery& query);
// `search`: at most 50 hits, best first; a blank query finds nothing.
Answered<std::vector<dto::SearchHit>> find(const qarn_core::Db& db, std::string_view query);
// `sidebar_counts`.
Answered<dto::SidebarCounts> counts(const qarn_core::Db& db);
// `list_collections`, each with its number of meetings and its assistant.
Answered<std::vector<dto::Collection>> collections(const qarn_core::Db& db);
// `get_meeting`: the id is only trimmed and upper-cased, so one that names no
// meeting answers that the meeting no longer exists. When only the sync
// service holds the recording and `sync` is given, it is asked to fetch it.
Answered<dto::MeetingDetail> detail(const qarn_core::Db& db, const std::filesystem::path& data_dir,
                                    std::string_view id, sync::SyncHandle* sync);

// This module's entries for the command table.
std::vector<Command> commands();

}  // namespace corvane::commands::meetings
