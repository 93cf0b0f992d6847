// Finding speech in a whole file with the Silero voice-activity model, and
// shaping what was found: merged millisecond spans for the "vad" request, and
// the plan of recognition chunks (at most 30 s, 0.3 s of margin around
// speech) for "transcribe". Audio outside every chunk is never recognised.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "corvane_engine/failure.hpp"
#include "qarn_engine_proto/types.hpp"

namespace corvane_engine::vad {

// Sample indexes into the file, end exclusive.
struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};
using Chunk = Span;

// Speech spans in time order; `progress` hears fractions up to a final 1.0.
Outcome<std::vector<Span>> detect(const std::filesystem::path& model, std::span<const float> samples,
                                  const std::function<void(float)>& progress);

// Sorted, merged millisecond spans, each start before its end.
std::vector<qarn_engine_proto::SpanMs> spans_ms(const std::vector<Span>& spans, std::uint64_t total,
                                                std::uint32_t rate);

// Recognition chunks in time order: not overlapping, not empty, at most
// 30 s long.
std::vector<Chunk> plan(const std::vector<Span>& spans, std::uint64_t total, std::uint32_t rate);

}  // namespace corvane_engine::vad
