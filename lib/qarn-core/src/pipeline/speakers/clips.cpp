#include "qarn_core/pipeline/speakers/clips.hpp"

#include <algorithm>

#include "qarn_core/repo/transcript.hpp"

namespace qarn_core::pipeline::speakers {
namespace {

using repo::Turn;
using repo::WordRow;

std::int64_t length(const Turn& turn) { return turn.end_ms - turn.start_ms; }

bool is_speaker(const Turn& turn, std::string_view key) { return turn.speaker_key && *turn.speaker_key == key; }

// Where a clip plays from: the meeting's audio, where every track is heard,
// or the file of the turn's own track, where only that track is.
enum class HeardFrom { Mix, OwnTrack };

// Anybody else heard between `start_ms` and `end_ms` of the turn spoils the
// clip: another speaker's turn (on any track, or on the turn's own track
// for a clip of that track), or a turn nobody was assigned to. Turns that
// only touch do not overlap.
bool talked_over(const Turn& turn, std::int64_t start_ms, std::int64_t end_ms, const std::vector<Turn>& turns,
                 std::string_view key, HeardFrom heard) {
  return std::ranges::any_of(turns, [&](const Turn& other) {
    const bool heard_there = heard == HeardFrom::Mix || other.track_kind == turn.track_kind;
    return other.id != turn.id && !is_speaker(other, key) && heard_there && other.start_ms < end_ms &&
           start_ms < other.end_ms;
  });
}

// The longest turn over the usual length whose first seconds nobody else
// talks over, the earlier among equals (the turns come by start): a voice
// heard only at length still gets a clip. Only the stretch played counts,
// since over minutes of talk somebody nearly always says something.
const Turn* longest_long_turn(const std::vector<Turn>& turns, std::string_view key, HeardFrom heard) {
  const Turn* longest = nullptr;
  for (const auto& turn : turns) {
    if (!is_speaker(turn, key) || length(turn) <= kClipTurnMaxMs) continue;
    if (talked_over(turn, turn.start_ms, turn.start_ms + kLongTurnClipMs, turns, key, heard)) continue;
    if (!longest || length(turn) > length(*longest)) longest = &turn;
  }
  return longest;
}

// The speaker's words of the turn's track heard inside the clip: starting in
// the turn and centred no later than the clip's end.
std::string clip_text(const Turn& turn, std::int64_t end_ms, const std::vector<WordRow>& words,
                      std::string_view key) {
  std::string text;
  for (const auto& word : words) {
    if (word.track_kind != turn.track_kind || !word.speaker_key || *word.speaker_key != key) continue;
    const std::int64_t middle = word.start_ms + (word.end_ms - word.start_ms) / 2;
    if (word.start_ms < turn.start_ms || middle > end_ms) continue;
    if (!text.empty()) text += ' ';
    text += word.text;
  }
  return text.empty() ? turn.text : text;
}

// The turns to cut clips from, heard as `heard` says, and how long each
// clip may play: the usual turns, else the longest long one.
struct Chosen {
  std::vector<const Turn*> turns;
  std::int64_t clip_ms = kClipMaxMs;
};

Chosen chosen_turns(const std::vector<Turn>& turns, std::string_view key, HeardFrom heard) {
  Chosen chosen;
  for (const auto& turn : turns) {
    const bool fits = length(turn) >= kClipTurnMinMs && length(turn) <= kClipTurnMaxMs;
    if (is_speaker(turn, key) && fits && !talked_over(turn, turn.start_ms, turn.end_ms, turns, key, heard))
      chosen.turns.push_back(&turn);
  }
  // Stable: turns of equal length and start keep the read order (by id).
  std::ranges::stable_sort(chosen.turns, [](const Turn* a, const Turn* b) {
    if (length(*a) != length(*b)) return length(*a) > length(*b);
    return a->start_ms < b->start_ms;
  });
  if (chosen.turns.size() > kMaxClips) chosen.turns.resize(kMaxClips);
  if (chosen.turns.empty()) {
    if (const Turn* longest = longest_long_turn(turns, key, heard)) {
      chosen.turns.push_back(longest);
      chosen.clip_ms = kLongTurnClipMs;
    }
  }
  return chosen;
}

}  // namespace

Result<std::vector<Clip>> clips_for(const Db& db, std::string_view meeting_id, std::string_view speaker_key) {
  const repo::TranscriptRepo transcript(db);
  const auto turns = QARN_TRY(transcript.turns(meeting_id));

  // A voice that only ever spoke while the other track was talking has no
  // clip in the meeting's audio, but its own track holds it alone.
  HeardFrom heard = HeardFrom::Mix;
  Chosen chosen = chosen_turns(turns, speaker_key, heard);
  if (chosen.turns.empty()) {
    heard = HeardFrom::OwnTrack;
    chosen = chosen_turns(turns, speaker_key, heard);
  }
  if (chosen.turns.empty()) return std::vector<Clip>{};

  const auto words = QARN_TRY(transcript.words(meeting_id));
  std::vector<Clip> clips;
  clips.reserve(chosen.turns.size());
  for (const Turn* turn : chosen.turns) {
    const std::int64_t end_ms = std::min(turn->start_ms + chosen.clip_ms, turn->end_ms);
    std::optional<repo::TrackKind> track;
    if (heard == HeardFrom::OwnTrack) track = turn->track_kind;
    clips.push_back(Clip{turn->start_ms, end_ms, clip_text(*turn, end_ms, words, speaker_key), track});
  }
  return clips;
}

}  // namespace qarn_core::pipeline::speakers
