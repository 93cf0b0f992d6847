// One speaker attribution run, from a meeting's diarized tracks to its
// committed speakers. The asynchronous half plans each track's clusters, asks
// the engine for the voices of those that talk long enough, folds short
// clusters and bleed, plans again and sets apart microphone echoes of the
// system audio; it reads and writes nothing. The blocking half stages the
// result in one transaction.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qarn_core/pipeline/speakers.hpp"

namespace qarn_core::pipeline::speakers {

// A track's clusters are embedded only when one of them has this much clean talk...
inline constexpr std::uint64_t kEmbedTrackMs = 15000;
// ...and then every cluster with at least this much.
inline constexpr std::uint64_t kEmbedFloorMs = 4000;

inline constexpr std::string_view kBadEmbedding = "the engine returned a bad embedding";
inline constexpr std::string_view kTwoSpaces = "embeddings came from two spaces";

Awaitable<Result<Outcome>> attribute(std::shared_ptr<Db> db, std::filesystem::path data_dir, EnginePtr engine,
                                     std::string meeting_id, std::vector<TrackInput> inputs);

}  // namespace qarn_core::pipeline::speakers
