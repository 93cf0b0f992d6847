// What one notes-folder pass reads from the library, once, at its start: the
// meetings with their speakers, summaries, briefs and follow-ups, the people
// and their facts, the follow-ups of the task page and the collections'
// paths. The writer pass and the page builders only read it, so every page
// of a pass is written from the same picture of the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "qarn_agent/brain/schema.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_core/repo/facts.hpp"
#include "qarn_core/repo/followups.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/people.hpp"

namespace qarn_agent::brain::folder {

// Done follow-ups stay on the task page this long after their last change.
inline constexpr std::int64_t kDoneFollowUpWindowMs = 30LL * 24 * 60 * 60 * 1000;
// A collection's path names at most this many ancestors, so a loop among
// parents ends.
inline constexpr std::size_t kCollectionPathAncestors = 16;

// The size of a meeting's transcript, also part of its page's stamp.
struct TranscriptSize {
  std::int64_t turns = 0;
  std::int64_t last_end_ms = 0;  // 0 without turns
  std::int64_t text_length = 0;  // of all turns' text
  friend bool operator==(const TranscriptSize&, const TranscriptSize&) = default;
};

struct MeetingData {
  qarn_core::repo::Meeting meeting;
  // One-line title, "Untitled meeting" when blank.
  std::string title;
  // Local date of the start, "YYYY-MM-DD".
  std::string date;
  // (speaker key, label) in speaker order.
  std::vector<std::pair<std::string, std::string>> speakers;
  // The known people among the speakers, in speaker order, each once.
  std::vector<std::string> attendees;
  qarn_core::repo::SummaryFields summary;
  // Only when it was written by the agent that wrote the current summary.
  std::optional<schema::Brief> brief;
  std::vector<qarn_core::repo::FollowUp> follow_ups;
  TranscriptSize transcript;
};

struct Data {
  // Processing, ready and failed meetings, oldest first (still recording:
  // left out).
  std::vector<MeetingData> meetings;
  std::vector<qarn_core::repo::Person> people;
  std::vector<qarn_core::repo::FollowUp> open_follow_ups;
  // Done within the window before the pass began, most recent first.
  std::vector<qarn_core::repo::FollowUp> done_follow_ups;
  // Every meeting of the library, whatever its status, so a page of a
  // meeting still recording is neither retired nor removed.
  std::unordered_set<std::string> meeting_ids;
  // Person id to the person's facts, retracted ones left out, oldest first.
  std::unordered_map<std::string, std::vector<qarn_core::repo::PersonFact>> facts;
  // Collection id to "Top/Child/Name".
  std::unordered_map<std::string, std::string> collection_paths;
};

// Reads the library for one pass. Blocks; any library error fails the pass.
qarn_core::Result<Data> gather(const qarn_core::Db& db);

// One meeting's inputs to the writer pass; `names` maps person id to name.
qarn_core::Result<MeetingData> meeting_data(const qarn_core::Db& db, const qarn_core::repo::Meeting& meeting,
                                            const std::unordered_map<std::string, std::string>& names);

// Each collection's name after those of its ancestors, topmost first,
// joined with "/", the names as they are.
std::unordered_map<std::string, std::string> collection_paths(
    const std::vector<qarn_core::repo::Collection>& collections);

}  // namespace qarn_agent::brain::folder
