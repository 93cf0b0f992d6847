// The builders of the meeting records from library rows: the list row with
// its speaker strip, the unresolved speaker references, and the copies of
// tracks, words, turns and import receipts.
#include <algorithm>

#include "corvane/views/dto.hpp"
#include "qarn_core/runtime/in_progress.hpp"
#include "qarn_support/utf8.hpp"

namespace corvane::dto {
namespace {

using qarn_core::repo::Source;
using qarn_core::repo::Status;

std::uint64_t offset(std::int64_t ms) { return static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0)); }

}  // namespace

std::string_view source_word(Source source) {
  switch (source) {
    case Source::teams: return "teams";
    case Source::zoom: return "zoom";
    case Source::meet: return "meet";
    case Source::in_person: return "in_person";
    case Source::import:
    case Source::imported_recording: return "import";
    case Source::always_on: return "always_on";
    case Source::browser:
    case Source::phone:
    case Source::unknown: return "other";
  }
  return "other";
}

SpeakerRef SpeakerRef::for_key(std::string_view key) {
  if (key == "unknown") return {.key = "unknown", .name = "Unknown"};
  if (key == "others") return {.key = "others", .name = "Others", .color_idx = 1};
  if (key == "you") return {.key = "you", .name = "You", .color_idx = 0};
  return {.key = std::string(key), .name = std::string(key)};
}

std::vector<TurnRef> strip(const std::vector<qarn_core::repo::Turn>& turns, std::vector<SpeakerRef>& speakers) {
  std::vector<TurnRef> out;
  out.reserve(turns.size());
  for (const auto& turn : turns) {
    std::string key = turn.speaker_key.value_or("unknown");
    if (std::ranges::find(speakers, key, &SpeakerRef::key) == speakers.end())
      speakers.push_back(SpeakerRef::for_key(key));
    out.push_back({std::move(key), offset(turn.start_ms), offset(turn.end_ms)});
  }
  return out;
}

MeetingSummary MeetingSummary::from_row(const qarn_core::repo::MeetingSummary& row,
                                        const std::vector<qarn_core::repo::Turn>& turns, std::int64_t now_ms) {
  MeetingSummary out;
  out.turns = strip(turns, out.speakers);
  out.id = row.id;
  out.title = row.title;
  out.started_at = row.started_at;
  out.ended_at = row.ended_at;
  out.collection_id = row.collection_id;
  out.source = std::string(source_word(row.source));
  out.status = std::string(qarn_core::repo::to_text(row.status));
  if (row.status == Status::failed) out.error = row.error;
  if (auto wanted = qarn_core::room_wanted(row.id)) {
    out.waits_for_room = true;
    if (wanted->short_of != qarn_core::RoomShort::Files) out.room_needed = wanted->bytes;
  }
  if (row.duration_ms) {
    out.duration_ms = *row.duration_ms;
  } else if (row.status == Status::recording) {
    out.duration_ms = std::max<std::int64_t>(now_ms - row.started_at, 0);
  }
  return out;
}

Turn turn(const qarn_core::repo::Turn& row) {
  return {.id = row.id,
          .track_kind = std::string(qarn_core::repo::to_text(row.track_kind)),
          .speaker_key = row.speaker_key,
          .start_ms = row.start_ms,
          .end_ms = row.end_ms,
          .text = row.text};
}

Word word(const qarn_core::repo::WordRow& row) {
  return {.track_kind = std::string(qarn_core::repo::to_text(row.track_kind)),
          .idx = row.idx,
          .start_ms = row.start_ms,
          .end_ms = row.end_ms,
          .text = row.text,
          .conf = row.conf,
          .speaker_key = row.speaker_key};
}

Track track(const qarn_core::repo::Track& row, const std::filesystem::path& meeting_dir) {
  return {.kind = std::string(qarn_core::repo::to_text(row.kind)),
          .path = qarn_support::lossy_utf8((meeting_dir / row.file).native(), qarn_support::Replacement::maximal_subpart),
          .sample_rate = row.sample_rate,
          .duration_ms = row.duration_ms};
}

ImportedView imported(const qarn_core::repo::MeetingImport& receipt) {
  return {.kind = receipt.kind, .receipt = receipt.receipt, .timing = receipt.timing, .attendees = receipt.attendees};
}

ImportedTurnView imported_turn(const qarn_core::repo::ImportedTurn& row) {
  return {.speaker = row.speaker, .start_ms = row.start_ms, .end_ms = row.end_ms, .text = row.text};
}

}  // namespace corvane::dto
