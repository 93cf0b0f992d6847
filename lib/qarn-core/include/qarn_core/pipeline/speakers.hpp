// The pipeline's door to speaker attribution: after a transcript is stored,
// the diarized tracks go through `run`, which embeds the voices, folds and
// names the speakers and rewrites the meeting's speaker data.
//
// Attribution itself is installed with `set_attribution` by the module that
// provides it. Until one is installed, `run` leaves the meeting as it is, so
// every word keeps the speaker key of its track ("you", "others", "unknown").
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/pipeline/job.hpp"
#include "qarn_core/runtime/runtime.hpp"

namespace qarn_core::pipeline::speakers {

// One track's input: the file read for voice embeddings, its diarization and
// its kind.
struct TrackInput {
  std::string audio_path;
  qarn_engine_proto::DiarizeResult diarization;
  repo::TrackKind kind = repo::TrackKind::Mic;
};

struct Outcome {
  std::size_t speakers = 0;
  std::size_t questions = 0;
  std::size_t samples = 0;
  std::size_t echo_dropped = 0;
  std::size_t folded = 0;
  std::size_t silent = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The engine handed in has been made ready; attribution asks it for voice
// embeddings only.
using Attribution = std::function<Awaitable<Result<Outcome>>(
    std::shared_ptr<Db> db, std::filesystem::path data_dir, EnginePtr engine, std::string meeting_id,
    std::vector<TrackInput> inputs)>;

// Replaces the process-wide attribution; an empty function restores the
// default that changes nothing.
void set_attribution(Attribution attribution);

Awaitable<Result<Outcome>> run(std::shared_ptr<Db> db, std::filesystem::path data_dir, EnginePtr engine,
                               std::string meeting_id, std::vector<TrackInput> inputs);

}  // namespace qarn_core::pipeline::speakers
