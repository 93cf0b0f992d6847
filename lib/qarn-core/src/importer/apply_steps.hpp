// The steps of applying an import plan, shared by the files that carry them
// out: recognising earlier imports (apply_known.cpp), writing one planned
// meeting (apply_group.cpp, apply_meeting.cpp), its audio (apply_audio.cpp)
// and what its files hold (apply_parts.cpp, apply_follow_ups.cpp). Every
// function taking a `Conn` runs inside the caller's transaction.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/importer/apply.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace qarn_core::importer::apply {

// The slot of a meeting that a file fills.
enum class Place : std::uint8_t { Note, Transcript, Recording };

using MeetingPlace = std::pair<std::string, Place>;

// What the run shares between planned meetings.
struct Ctx {
  std::string executor;
  std::optional<std::string> collection_id;
  std::unordered_map<std::string, const scan::Item*> items;
  // How many planned meetings list each item id.
  std::unordered_map<std::string, std::uint64_t> id_counts;
  // The files of this plan that already fill each place of an earlier meeting.
  std::map<MeetingPlace, std::vector<std::string>> held;
  const ApplyOptions* options = nullptr;
  std::int64_t now = 0;

  const scan::Item* item(const std::string& id) const;
  std::string fresh_id() const;
};

// What earlier planned meetings of this run wrote.
struct Seen {
  std::set<std::string> hashes;
  std::set<MeetingPlace> places;
};

// The ledger's answer for one item.
struct Known {
  enum class ByHash : std::uint8_t { None, NoMeeting, Meeting };
  ByHash by_hash = ByHash::None;
  std::optional<std::string> hash_meeting;
  std::optional<std::string> by_path;

  static Result<Known> of(Conn& conn, const scan::Item& item);
  // The first of the hash's and the path's meetings that still exists.
  Result<std::optional<std::string>> meeting(Conn& conn) const;
};

struct Written {
  std::optional<PendingAudio> pending;
  std::vector<std::string> names;
  std::vector<std::string> hashes;
  std::vector<MeetingPlace> places;
  std::uint64_t turns = 0;
  std::uint64_t imported_turns = 0;
  std::uint64_t follow_ups = 0;
  bool created = false;
  // The meeting's summary was written by an agent or the brief, so the
  // note's text did not replace it.
  bool kept_summary = false;
};

struct Unchanged {
  std::optional<PendingAudio> pending;
};

using Outcome = std::variant<Unchanged, Written>;

// What is written from a planned meeting's files.
struct Content {
  std::vector<qarn_import::TranscriptTurn> turns;
  const qarn_import::Note* note = nullptr;
  const qarn_import::Transcript* transcript = nullptr;
};

struct PartFlags {
  // The file's turns go beside the audio; the pipeline writes `turns`.
  bool audio_owns_turns = false;
  // Audio comes to a meeting that had none: its text turns move aside.
  bool audio_arrived = false;
  // The meeting holds files of other imports: its receipt stays.
  bool has_other_imports = false;
};

using ItemKnown = std::pair<const scan::Item*, Known>;

std::optional<Place> place_of(const scan::Item& item);
// The note's, transcript's and recording's ids, then the audio items', each once.
std::vector<std::string> item_ids(const pair::PlannedMeeting& planned);
// Whether an earlier import of the item may choose the planned meeting's meeting.
bool decides(const Ctx& ctx, const pair::PlannedMeeting& planned, const std::string& item_id);
Result<std::map<MeetingPlace, std::vector<std::string>>> held_places(Conn& conn, const Ctx& ctx,
                                                                     const pair::ImportPlan& plan);
// The path as the ledger stores it.
std::string path_text(const std::filesystem::path& path);

Result<std::vector<Outcome>> write_group(Conn& conn, const Ctx& ctx, const pair::PlannedMeeting& planned,
                                         const Seen& seen);
Result<Outcome> write_part(Conn& conn, const Ctx& ctx, const pair::PlannedMeeting& planned,
                           const std::optional<std::string>& target, const std::vector<ItemKnown>& items,
                           const Seen& seen);

struct MeetingAudio {
  std::vector<std::filesystem::path> paths;
  std::optional<MicAndSystem> pair;
};
MeetingAudio audio_of(const Ctx& ctx, const pair::PlannedMeeting& planned);
PendingAudio pending(const pair::PlannedMeeting& planned, const std::string& meeting_id, MeetingAudio audio);
// "imported:recording" with separate microphone and system files, else "import".
repo::Source source_of(const MeetingAudio& audio);
Result<bool> has_audio(Conn& conn, const std::optional<std::filesystem::path>& data_dir,
                       const std::string& meeting_id);
Result<repo::Status> status_of(Conn& conn, const std::string& meeting_id);

// The start of a new meeting in Unix milliseconds.
Result<std::int64_t> start_of(const Ctx& ctx, const pair::PlannedMeeting& planned,
                              const std::vector<ItemKnown>& items);

Result<Written> write_parts(Conn& conn, const Ctx& ctx, const pair::PlannedMeeting& planned,
                            const std::string& meeting_id, const Content& content, const PartFlags& flags);
// The note's action items as follow-ups, in step with the ones earlier
// imports of it made; gives how many items were matched or written.
Result<std::uint64_t> write_follow_ups(Conn& conn, const Ctx& ctx, const std::string& meeting_id,
                                       const qarn_import::Note& note);
Result<void> write_handoff(Conn& conn, const Ctx& ctx, const std::string& meeting_id);

}  // namespace qarn_core::importer::apply
