// The pipeline's door to speaker attribution: after a transcript is stored,
// the diarized tracks go through `run`, which embeds the voices, folds and
// names the speakers and rewrites the meeting's speaker data in one
// transaction: on failure the meeting keeps the speakers it had.
//
// Tests may put a scripted attribution in its place with `set_attribution`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/pipeline/job.hpp"
#include "qarn_core/runtime/runtime.hpp"

namespace qarn_core::pipeline::speakers {

// One track's input: the file the engine reads for voice embeddings, its
// diarization and its kind. A kind the meeting has no track of is left out.
struct TrackInput {
  std::filesystem::path path;
  qarn_engine_proto::DiarizeResult diarization;
  repo::TrackKind kind = repo::TrackKind::Mic;
};

// A run that would move a name the user confirmed to another voice is refused
// whole (Error::Invalid) with this sentence for the user.
inline constexpr std::string_view kConfirmedNameLost =
    "The speakers stay as they were, because detecting them again could not keep a name you confirmed on the right "
    "voice; you can still fix a speaker by hand with Same person as.";

// What a run reports.
struct Outcome {
  std::uint64_t speakers = 0;      // clusters kept by the echo gate that are not silent
  std::uint64_t questions = 0;     // naming questions created
  std::uint64_t samples = 0;       // voice samples stored
  std::uint64_t dropped_echo = 0;  // clusters the echo gate set apart
  std::uint64_t folded = 0;        // clusters folded away while cleaning the tracks
  std::uint64_t silent = 0;        // speaker keys that received no word
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The engine handed in has been made ready; attribution asks it for voice
// embeddings only.
using Attribution = std::function<Awaitable<Result<Outcome>>(
    std::shared_ptr<Db> db, std::filesystem::path data_dir, EnginePtr engine, std::string meeting_id,
    std::vector<TrackInput> inputs)>;

// Replaces the process-wide attribution; an empty function restores the
// real one.
void set_attribution(Attribution attribution);

Awaitable<Result<Outcome>> run(std::shared_ptr<Db> db, std::filesystem::path data_dir, EnginePtr engine,
                               std::string meeting_id, std::vector<TrackInput> inputs);

}  // namespace qarn_core::pipeline::speakers
