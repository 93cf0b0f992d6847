// The import plan: the scanned items grouped into the meetings an import
// will create, as the user reviews them before anything is written. The
// import commands build it with `plan` from a scan, apply the user's changes
// with `apply_overrides`, and the apply step rebuilds single meetings with
// `meeting_of`. Every function here is pure: the same scan always plans to
// the same records, so keys and item ids stay valid between two commands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_core/importer/scan.hpp"
#include "qarn_import/time.hpp"

namespace qarn_core::importer::pair {

enum class ItemRole : std::uint8_t { Note, Transcript, Meetily, Vibe, Audio, NotAMeeting, Failed };
enum class MeetingKind : std::uint8_t { Notes, Transcript, NotesTranscript, Meetily, Vibe, Audio };
enum class Precision : std::uint8_t { Exact, Local, Day };
enum class ConflictReason : std::uint8_t { SeveralTranscripts, SeveralNotes };
enum class SkipReason : std::uint8_t { Superseded, NotAMeeting, Failed, DuplicateContent, SegmentParent, ByUser };

std::string_view role_name(ItemRole role);
std::string_view kind_name(MeetingKind kind);
std::string_view precision_name(Precision precision);
std::string_view conflict_name(ConflictReason reason);
std::string_view skip_name(SkipReason reason);

// [start, end] in milliseconds of a longer recording.
using Segment = std::pair<std::int64_t, std::int64_t>;

// A meeting start as the plan writes it: the texts the front end shows, and
// the way back to a `When` for arithmetic.
struct Started {
  Precision precision = Precision::Day;
  std::optional<std::int64_t> utc_ms;  // "exact" only
  std::optional<std::string> local;    // "local" only: YYYY-MM-DDTHH:MM:SS
  std::string date;                    // YYYY-MM-DD, always

  static Started from_when(const qarn_import::When& when);
  // The start read back; none when its texts do not read.
  std::optional<qarn_import::When> when() const;
  // The instant meetings are ordered by: local times read as if UTC, a day
  // as 09:00 of it, so it sorts among that day's local starts.
  std::optional<std::int64_t> sort_ms() const;
  friend bool operator==(const Started&, const Started&) = default;
};

// One scanned item as the plan shows it; element i of the plan's `items`
// describes scan item i.
struct PlanItem {
  std::string id;
  std::filesystem::path path;
  std::optional<std::filesystem::path> source;
  ItemRole role = ItemRole::Failed;
  std::optional<qarn_import::Format> format;
  std::optional<std::string> title;
  std::optional<Started> when;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::int64_t> last_turn_end_ms;
  std::uint64_t turns = 0;
  std::optional<Segment> segment;
  bool pellam = false;
  bool has_transcript = false;
  std::vector<std::filesystem::path> audio;
  std::optional<std::string> problem;
  friend bool operator==(const PlanItem&, const PlanItem&) = default;
};

struct PlannedMeeting {
  std::string key;
  std::string title;
  std::optional<Started> started;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::string> note;
  std::optional<std::string> transcript;
  std::optional<std::string> recording;
  std::vector<std::string> audio_items;
  std::vector<std::filesystem::path> audio;
  std::optional<Segment> segment;
  MeetingKind kind = MeetingKind::Audio;
  std::string receipt;
  bool paired = false;
  friend bool operator==(const PlannedMeeting&, const PlannedMeeting&) = default;
};

// Where the pairing had to choose; `item_ids` starts with the chosen one.
struct Conflict {
  ConflictReason reason = ConflictReason::SeveralTranscripts;
  std::string claimed;
  std::string chosen;
  std::vector<std::string> item_ids;
  friend bool operator==(const Conflict&, const Conflict&) = default;
};

struct Skipped {
  std::string item_id;
  SkipReason reason = SkipReason::ByUser;
  std::optional<std::string> same_as;
  friend bool operator==(const Skipped&, const Skipped&) = default;
};

struct ImportPlan {
  std::vector<PlannedMeeting> groups;
  std::vector<std::string> unpaired;
  std::vector<Conflict> conflicts;
  std::vector<Skipped> skipped;
  std::vector<PlanItem> items;
  friend bool operator==(const ImportPlan&, const ImportPlan&) = default;
};

// One change the user made to the plan.
struct Override {
  enum class Op : std::uint8_t { Move, Skip, Unskip };
  Op op = Op::Move;
  std::string item_id;
  // Moves only; none: into a meeting of its own.
  std::optional<std::string> to_key;
  friend bool operator==(const Override&, const Override&) = default;
};

// The planner's working form of one meeting: item indexes by place.
struct Slots {
  std::optional<std::size_t> note;
  std::optional<std::size_t> transcript;
  std::optional<std::size_t> recording;
  std::string key;
  std::vector<std::size_t> audio;

  bool empty() const { return !note && !transcript && !recording && audio.empty(); }
  // Puts the item in by its role: a later transcript replaces an earlier
  // one, a recording also serves as transcript while none is there, audio
  // accumulates, unusable items are left out.
  void take(std::size_t index, std::span<const PlanItem> items);
};

// One scanned item as the pairing sees it.
struct Info {
  // The item's format rank (`item_rank`); lower is preferred.
  std::uint8_t rank = 9;
  // The day the item's meeting took place, when known.
  std::optional<qarn_import::Date> date;
  // The meeting's start as a sort instant (`Started::sort_ms`), when known.
  std::optional<std::int64_t> start_ms;
  // The item described; the scan result outlives the pairing.
  const scan::Item* item = nullptr;
  std::string link_name;
  std::optional<std::string> title;
  ItemRole role = ItemRole::Failed;
  // The content when it is a note, or a transcript (a note's own transcript
  // does not count).
  const qarn_import::Note* note = nullptr;
  const qarn_import::Transcript* transcript = nullptr;

  static Info of(const scan::Item& item, const PlanItem& summary);
};

PlanItem summarize(const scan::Item& item);

// "YYYY-MM-DD" with an optional "+" on each number; none outside the years
// 2000 to 2100 or for an impossible day.
std::optional<qarn_import::Date> parse_day(std::string_view text);
// The name notes and transcripts link an item by: its file name without the
// extension, a recording folder's whole name.
std::string link_name(const scan::Item& item);
// The base name of a link target, without a ".md".
std::string link_base(std::string_view link);
// Whether two external ids (plaud_id, vibe_id) name the same recording.
bool same_id(const std::optional<std::string>& a, const std::optional<std::string>& b);

ImportPlan plan(std::span<const scan::Item> items);
// One planned meeting rebuilt from the items the plan gave it.
PlannedMeeting meeting_of(std::span<const scan::Item> items, std::string key);
ImportPlan apply_overrides(const ImportPlan& plan, std::span<const Override> overrides);
// The turns within [segment.first, segment.second), re-based to its start.
std::vector<qarn_import::TranscriptTurn> slice_turns(std::span<const qarn_import::TranscriptTurn> turns,
                                                     Segment segment);

}  // namespace qarn_core::importer::pair
