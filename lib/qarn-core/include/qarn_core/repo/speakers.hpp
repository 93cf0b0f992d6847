// The speakers of each meeting: the track a speaker was heard on, the person
// or provisional identity it is, how sure that is and how long it talked.
// Speaker attribution and naming rewrite rows inside their own transactions
// through the `_in` functions; the consent hold (`voice_hold`) is theirs alone
// and never passes through here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/tracks.hpp"

namespace qarn_core::repo {

// How a speaker was attributed. A stored text this build does not know fails
// the read of its row: guessing a state could put a name on the wrong voice.
enum class SpeakerState { Owner, Auto, Suggested, Confirmed, Unknown, Rejected, Short };

std::string_view to_text(SpeakerState state);
// Exact, case-sensitive; anything else is Error::Invalid "unknown SpeakerState `{}`".
Result<SpeakerState> speaker_state_from_text(std::string_view text);

struct SpeakerRow {
  std::string meeting_id;
  std::string speaker_key;  // such as "mic:0"
  std::optional<TrackKind> track_kind;
  std::optional<std::string> person_id;
  std::optional<std::string> identity_id;  // when the speaker has no person
  SpeakerState state = SpeakerState::Unknown;
  std::optional<double> score;
  std::optional<double> margin;  // lead of the best match over the next
  std::optional<std::int64_t> speech_ms;

  // Reads the columns of `kSpeakerColumns` by position.
  static Result<SpeakerRow> from_row(const Row& row);

  friend bool operator==(const SpeakerRow&, const SpeakerRow&) = default;
};

inline constexpr const char* kSpeakerColumns =
    "meeting_id, speaker_key, track_kind, person_id, identity_id, state, score, margin, speech_ms";

class SpeakerRepo {
 public:
  explicit SpeakerRepo(const Db& db) : db_(db) {}

  // Ordered by speaker key, byte-wise: mic:10 before mic:2.
  Result<std::vector<SpeakerRow>> for_meeting(const std::string& meeting_id) const;
  Result<std::optional<SpeakerRow>> get(const std::string& meeting_id, const std::string& speaker_key) const;
  // The rows of every meeting of `meeting_ids` in one read, by meeting, each
  // meeting's as for_meeting orders them.
  Result<std::vector<SpeakerRow>> for_meetings(const std::vector<std::string>& meeting_ids) const;

  static Result<std::vector<SpeakerRow>> for_meeting_in(Conn& conn, const std::string& meeting_id);
  static Result<std::optional<SpeakerRow>> get_in(Conn& conn, const std::string& meeting_id,
                                                  const std::string& speaker_key);
  // Inserts or replaces every column but `voice_hold`, absent values
  // included; a new row starts without a hold, an existing one keeps its own.
  static Result<void> upsert_in(Conn& conn, const SpeakerRow& row);

 private:
  const Db& db_;
};

}  // namespace qarn_core::repo
