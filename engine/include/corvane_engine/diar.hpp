// Who spoke when in one track: the toolkit's offline diarization (pyannote
// segmentation, speaker embeddings, clustering), kept inside the caller's
// speaker-count bounds by clustering a second time when needed, and turned
// into turns numbered by each speaker's first appearance.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvane_engine/failure.hpp"
#include "qarn_engine_proto/types.hpp"

struct SherpaOnnxOfflineSpeakerDiarization;

namespace corvane_engine::diar {

inline constexpr const char* kThresholdVar = "QARN_DIAR_THRESHOLD";
inline constexpr const char* kMinOnVar = "QARN_DIAR_MIN_ON";
inline constexpr const char* kMinOffVar = "QARN_DIAR_MIN_OFF";
inline constexpr float kDefaultThreshold = 1.2f;
inline constexpr float kDefaultMinOn = 0.3f;
inline constexpr float kDefaultMinOff = 0.5f;

// One segment as the toolkit gives it: seconds and a speaker label.
struct Segment {
  float start = 0;
  float end = 0;
  std::int32_t speaker = 0;
};

// A tuning value from the environment: a plain decimal between 0 and 5,
// otherwise the default.
float knob(const char* name, float fallback);

// Clusters of the first pass: fixed only when both bounds are given and equal.
std::int32_t first_pass_clusters(std::optional<std::uint32_t> min, std::optional<std::uint32_t> max);
// The number of speakers a second pass must produce, if any.
std::optional<std::uint32_t> recluster_target(std::size_t speakers, std::optional<std::uint32_t> min,
                                              std::optional<std::uint32_t> max);
// The bounds check shared with the request handler.
Outcome<> check_bounds(std::optional<std::uint32_t> min, std::optional<std::uint32_t> max);

// Turns in time order within a file of `audio_ms`, speakers renumbered from 0
// by first appearance.
std::vector<qarn_engine_proto::DiarTurn> to_turns(const std::vector<Segment>& segments, std::uint64_t audio_ms);

class Diarizer {
 public:
  static Outcome<Diarizer> load(const std::filesystem::path& segmentation, const std::filesystem::path& embedding,
                                std::int32_t threads);

  Outcome<std::vector<qarn_engine_proto::DiarTurn>> run(std::span<const float> samples,
                                                        std::optional<std::uint32_t> min,
                                                        std::optional<std::uint32_t> max);

  // One diarization with the given clustering; segments sorted by start.
  Outcome<std::vector<Segment>> pass(std::span<const float> samples, std::int32_t clusters, float threshold);

  Diarizer(Diarizer&&) noexcept;
  Diarizer& operator=(Diarizer&&) noexcept;
  ~Diarizer();

  struct State;

 private:
  explicit Diarizer(std::unique_ptr<State> state);
  // On the heap: the kept configuration points into the state's own texts.
  std::unique_ptr<State> state_;
};

}  // namespace corvane_engine::diar
