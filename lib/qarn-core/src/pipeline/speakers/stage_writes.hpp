// The speaker stage's writes after the speakers themselves: consent holds on
// speaker rows, speakers and spans the run no longer has, the talk spans and
// cached embeddings of the clusters, the open naming questions, and the
// meeting's words and turns under the new keys. Each runs on the stage's
// transaction.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "pipeline/speakers/meeting_before.hpp"
#include "pipeline/speakers/stage.hpp"
#include "qarn_identity/questions.hpp"

namespace qarn_core::pipeline::speakers {

struct StageWrites {
  const MeetingBefore& before;
  const StageInput& input;  // clusters under their final keys
  const std::set<std::string>& new_keys;
  const std::set<std::string>& held_keys;
  std::int64_t now = 0;
};

// A track key of one of the run's tracks.
bool is_run_track_key(std::string_view key, const std::vector<repo::TrackKind>& kinds);

Result<void> mark_held(Conn& conn, const StageWrites& writes);
// Speakers and spans of the run's tracks that no cluster carries now, unless
// the user settled them, they keep no voice or they are held.
Result<void> remove_stale(Conn& conn, const StageWrites& writes);
Result<void> write_spans(Conn& conn, const StageWrites& writes);
Result<void> write_cluster_embeddings(Conn& conn, const voiceprints::VoiceVault& vault, const StageWrites& writes);
// Answered and skipped questions stay.
Result<void> replace_open_questions(Conn& conn, const StageWrites& writes,
                                    const std::vector<qarn_identity::questions::QuestionSpec>& specs);
Result<void> rewrite_transcript(Conn& conn, const StageWrites& writes);

}  // namespace qarn_core::pipeline::speakers
