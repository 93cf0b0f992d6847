// Speaker staging, the blocking half of an attribution run: inside one
// transaction it makes the run's clusters the meeting's speakers while
// keeping what the user settled. It renumbers the clusters to their earlier
// keys, refuses the run when a confirmed name would lose its voice, marks
// consent holds, identifies the clusters against the voice gallery, stores
// samples, speaker rows, talk spans and cached embeddings, replaces the open
// naming questions, relabels the words and rebuilds the turns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/speakers/records.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/pipeline/speakers.hpp"
#include "qarn_core/voiceprints/vault.hpp"

namespace qarn_core::pipeline::speakers {

// What the asynchronous half of a run hands over.
struct StageInput {
  std::string meeting_id;
  std::vector<repo::TrackKind> track_kinds;  // the run's tracks, in processing order
  std::vector<Clustered> clusters;           // kept by the echo gate, each key distinct per track
  std::vector<Clustered> echoes;             // set apart by the echo gate
  std::vector<SpeakerPlan> echo_plans;       // microphone bleed clusters
  std::optional<std::string> space;          // absent when no embedding was obtained
  std::uint64_t folded = 0;
};

// Runs on the caller's transaction and commits nothing itself.
Result<Outcome> stage(Conn& conn, const voiceprints::VoiceVault& vault, StageInput input);

// Opens the voice vault of the data folder and stages in one transaction:
// everything or nothing is written.
Result<Outcome> commit(const Db& db, const std::filesystem::path& data_dir, StageInput input);

}  // namespace qarn_core::pipeline::speakers
