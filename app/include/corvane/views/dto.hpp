// The records the page receives: the meeting views (list rows, the meeting
// page, search hits, collections, sidebar badges), the payloads of the
// shell's events and the meeting-list filter the page sends. Written as JSON
// objects with camel-case keys in the order declared here; the builders turn
// library rows into records. The recorder's live status carries `SpeakerRef`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/repo/imports.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/tracks.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_support/result.hpp"

namespace corvane::dto {

// One speaker of a meeting as shown. `personId` and `state` are left out of
// the JSON when absent, `isOwner` when false.
struct SpeakerRef {
  std::string key;
  std::string name;
  std::optional<std::uint32_t> color_idx;
  std::optional<std::string> person_id;
  std::optional<std::string> state;
  bool is_owner = false;

  // The reference of a key before the meeting's speaker rows are read.
  static SpeakerRef for_key(std::string_view key);
  friend bool operator==(const SpeakerRef&, const SpeakerRef&) = default;
};

// One block of the speaker strip.
struct TurnRef {
  std::string speaker_key;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  friend bool operator==(const TurnRef&, const TurnRef&) = default;
};

// One row of the meeting list; also the `meeting` of the meeting page.
struct MeetingSummary {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::int64_t started_at = 0;
  std::int64_t duration_ms = 0;
  std::optional<std::int64_t> ended_at;
  std::string source;
  std::optional<std::string> collection_id;
  std::string status;
  // The failure sentence of a failed meeting, for the list to show.
  std::optional<std::string> error;
  // A failed meeting's audio is still in its folder, so the list offers to
  // transcribe it again; false for every meeting that has not failed.
  bool audio_to_transcribe = false;
  // Its processing waits for room on the disk (for now, in this program).
  bool waits_for_room = false;
  // While it waits for free bytes: how many, rounded up to what the page
  // shows; none when it waits for room for new files, or does not wait.
  std::optional<std::uint64_t> room_needed;
  // Its delete is under way: its recordings are gone, and its rows go at the
  // next start.
  bool being_deleted = false;
  std::vector<SpeakerRef> speakers;  // unresolved until resolve_speakers
  std::vector<TurnRef> turns;

  // The row with its speaker strip, `summary` null. A meeting still
  // recording without a stored duration lasts from its start until `now_ms`.
  static MeetingSummary from_row(const qarn_core::repo::MeetingSummary& row,
                                 const std::vector<qarn_core::repo::Turn>& turns, std::int64_t now_ms);
};

struct Track {
  std::string kind;
  std::string path;
  std::optional<std::int64_t> sample_rate;
  std::optional<std::int64_t> duration_ms;
};

struct Word {
  std::string track_kind;
  std::int64_t idx = 0;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
  std::optional<float> conf;
  std::optional<std::string> speaker_key;
};

struct Turn {
  std::string id;
  std::string track_kind;
  std::optional<std::string> speaker_key;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
};

struct ImportedView {
  std::string kind;
  std::string receipt;
  std::string timing;
  std::vector<std::string> attendees;
};

struct ImportedTurnView {
  std::optional<std::string> speaker;
  std::optional<std::int64_t> start_ms;
  std::optional<std::int64_t> end_ms;
  std::string text;
};

// The meeting page. `imported` and `imported_turns` are left out of the JSON
// when absent.
struct MeetingDetail {
  MeetingSummary meeting;
  std::optional<std::int64_t> ended_at;
  std::optional<std::string> engine;
  std::optional<std::string> error;
  std::vector<Track> tracks;
  std::optional<std::string> mix_path;
  bool audio_on_server = false;
  // False while the recording it plays waits for its seek table: the page
  // reads none of it until the meeting is announced as changed.
  bool recording_ready = true;
  // What a recording cut short plays, where its header says more.
  std::optional<std::int64_t> playable_ms;
  // The files a transcription reads are in the meeting's folder.
  bool audio_to_transcribe = false;
  std::vector<Word> words;
  std::vector<Turn> turns;
  std::vector<SpeakerRef> speakers;
  std::optional<std::string> summary_md;
  std::optional<std::string> summary_agent;
  std::optional<std::string> format_label;
  std::optional<ImportedView> imported;
  std::optional<std::vector<ImportedTurnView>> imported_turns;
};

struct SearchHit {
  std::string meeting_id;
  std::string turn_id;
  std::string snippet;
  std::optional<std::int64_t> start_ms;
};

// One meeting of a search: how many of its passages hold the words, and
// those of them the answer carries, in the order they were said.
struct MeetingHits {
  std::string meeting_id;
  std::uint64_t passages = 0;
  std::vector<SearchHit> hits;
};

struct Collection {
  std::string id;
  std::string name;
  std::optional<std::string> parent_id;
  std::optional<std::int64_t> color_idx;
  std::uint64_t count = 0;
  std::optional<std::string> agent_name;
};

struct SidebarCounts {
  std::uint32_t needs_you = 0;
  std::uint32_t people = 0;
  std::uint32_t follow_ups = 0;
  std::optional<std::uint32_t> calendar_today;
};

// One user-facing sentence for "app://error".
struct AppError {
  std::string message;
};

// The owner's profile name, answered by `get_profile`.
struct Profile {
  std::string name;
};

// The meeting whose view the page should reload, for "meeting://updated".
struct Updated {
  std::string id;
};

// Processing progress of one meeting, for "pipeline://progress"; the stage is
// the pipeline's own word, passed on unchanged.
struct Progress {
  std::string id;
  std::string stage;
  float fraction = 0;
};

// The meeting-list filter the page sends; an absent member filters nothing.
struct ListQuery {
  std::optional<std::int64_t> since;
  std::optional<std::int64_t> until;
  std::optional<std::string> collection_id;
  std::optional<std::uint32_t> limit;

  // The object form, or the array of the four values in this order; the
  // error says which member does not fit. Members not declared are ignored.
  static qarn_support::Result<ListQuery, std::string> read(std::string_view json_text);
};

// "teams", "zoom", "meet", "in_person", "import", "always_on" or "other".
std::string_view source_word(qarn_core::repo::Source source);

// The speaker strip of the turns in transcript order; every key not yet in
// `speakers` is added there in order of first appearance.
std::vector<TurnRef> strip(const std::vector<qarn_core::repo::Turn>& turns, std::vector<SpeakerRef>& speakers);

// One plain line of a Markdown summary: the first paragraph or the first list
// item, without markup, at most 220 characters before an added "…". None
// when the text holds no such line.
std::optional<std::string> one_line(std::string_view markdown);

Turn turn(const qarn_core::repo::Turn& row);
Word word(const qarn_core::repo::WordRow& row);
Track track(const qarn_core::repo::Track& row, const std::filesystem::path& meeting_dir);
ImportedView imported(const qarn_core::repo::MeetingImport& receipt);
ImportedTurnView imported_turn(const qarn_core::repo::ImportedTurn& row);

std::string to_json(const AppError& value);
std::string to_json(const Profile& value);
std::string to_json(const Updated& value);
std::string to_json(const Progress& value);
std::string to_json(const SpeakerRef& value);
std::string to_json(const std::vector<MeetingSummary>& rows);
std::string to_json(const MeetingDetail& value);
std::string to_json(const std::vector<Word>& words);
std::string to_json(const std::vector<MeetingHits>& meetings);
std::string to_json(const std::vector<Collection>& collections);
std::string to_json(const SidebarCounts& value);

}  // namespace corvane::dto
