// The engine process's one state record: the command-line values and the
// model slots, each filled at most once on the first request that needs it
// and kept until the process ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corvane_engine/args.hpp"
#include "corvane_engine/asr.hpp"
#include "corvane_engine/diar.hpp"
#include "corvane_engine/embed.hpp"
#include "corvane_engine/event_writer.hpp"
#include "corvane_engine/failure.hpp"
#include "qarn_engine_proto/types.hpp"

namespace corvane_engine {

inline constexpr const char* kEngineName = "onnx";
inline constexpr const char* kEngineVersion = "0.6.2";
inline constexpr const char* kEngineDevice = "cpu";

// Model ids of the manifest and the files the engine uses inside their folders.
inline constexpr const char* kVadModelId = "silero-vad";
inline constexpr const char* kVadModelFile = "silero_vad.onnx";
inline constexpr const char* kSegmentationModelId = "pyannote-seg-3.0";
inline constexpr const char* kSegmentationModelFile = "model.onnx";
inline constexpr const char* kSpeakerModelId = "titanet-large";
inline constexpr const char* kSpeakerModelFile = "nemo_en_titanet_large.onnx";

inline constexpr const char* kDiarizeModelName = "pyannote-segmentation-3.0+titanet-large";
inline constexpr const char* kEmbedModelName = "titanet-large";
inline constexpr const char* kEmbedSpace = "titanet-large-v1";

// The operation names "hello" lists, in the engine's order.
std::vector<std::string> ops(bool dictation);

// A file's audio as 16 kHz mono samples, at least one.
Outcome<std::vector<float>> read_audio(const std::string& path);

// Threads for every model load: the command line's count, else half the
// processors available to the program (at least 1).
std::int32_t thread_count(const std::optional<std::int32_t>& requested);

// Takes a stage name and a fraction.
using ProgressFn = std::function<void(const std::string& stage, float fraction)>;

// The loaded recogniser and the voice-activity model it is fed through.
struct SpeechSlot {
  std::filesystem::path vad_model;
  asr::Asr asr;
};

class Engine {
 public:
  explicit Engine(Args args) : args_(std::move(args)) {}

  // Runs one request other than "shutdown"; may write progress events for
  // `id` through `out` before it returns the final event's kind.
  Outcome<qarn_engine_proto::EventKind> handle(EventWriter& out, std::uint64_t id,
                                               const qarn_engine_proto::Op& op);

  // Fills the speech slot on first use and gives it.
  Outcome<SpeechSlot*> load(const ProgressFn& progress);

  const Args& args() const { return args_; }

 private:
  Outcome<qarn_engine_proto::EventKind> transcribe(const qarn_engine_proto::TranscribeReq& req,
                                                   const ProgressFn& progress);
  Outcome<qarn_engine_proto::EventKind> vad(const qarn_engine_proto::VadReq& req);
  Outcome<qarn_engine_proto::EventKind> diarize(const qarn_engine_proto::DiarizeReq& req, const ProgressFn& progress);
  Outcome<qarn_engine_proto::EventKind> embed(const qarn_engine_proto::EmbedReq& req);
  Outcome<qarn_engine_proto::EventKind> prepare(const ProgressFn& progress);
  Outcome<std::filesystem::path> models_dir() const;

  Args args_;
  // Each slot is filled at most once and kept until the process ends.
  std::optional<SpeechSlot> speech_;
  std::optional<embed::Embedder> embedder_;
  std::optional<diar::Diarizer> diarizer_;
};

}  // namespace corvane_engine
