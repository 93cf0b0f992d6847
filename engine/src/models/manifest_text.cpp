// The text of the built-in model manifest. Where each model is published and
// how it unpacks is written here; its byte size and SHA-256 come from the
// model pins the app's catalog reads too (qarn_engine_proto/model_pins.hpp),
// so the engine and the models page agree on what a complete install is.
#include <fmt/core.h>

#include "corvane_engine/models/manifest.hpp"
#include "qarn_engine_proto/model_pins.hpp"

namespace corvane_engine::models {
namespace {

constexpr std::string_view kHeader = R"toml(# Models corvane-engine may download. Each entry is pinned by its address,
# its exact byte size and the SHA-256 of the published file: a download that
# does not match is deleted and nothing of it is unpacked.
#
# format "tar.bz2": a bzip2 tar archive whose single top directory `strip` is
#   removed while unpacking; every member must lie inside it.
# format "file": a single file stored in the model folder as `file`.
# task "asr-transducer": a speech recognition model --asr-model may choose.
# The default recognition model counts as one without a task.
)toml";

// Each model's table without its pinned size and digest.
struct Source {
  std::string_view id;
  std::string_view toml;
};

constexpr Source kSources[] = {
    {"parakeet-tdt-0.6b-v2-int8", R"toml(url = "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8.tar.bz2"
format = "tar.bz2"
strip = "sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8"
)toml"},
    // Lighter: less processor time and memory, a little less accurate.
    {"parakeet-tdt-110m-int8", R"toml(url = "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/sherpa-onnx-nemo-parakeet_tdt_transducer_110m-en-36000-int8.tar.bz2"
format = "tar.bz2"
strip = "sherpa-onnx-nemo-parakeet_tdt_transducer_110m-en-36000-int8"
task = "asr-transducer"
)toml"},
    {"silero-vad", R"toml(url = "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/silero_vad.onnx"
format = "file"
file = "silero_vad.onnx"
)toml"},
    {"pyannote-seg-3.0", R"toml(url = "https://github.com/k2-fsa/sherpa-onnx/releases/download/speaker-segmentation-models/sherpa-onnx-pyannote-segmentation-3-0.tar.bz2"
format = "tar.bz2"
strip = "sherpa-onnx-pyannote-segmentation-3-0"
)toml"},
    {"titanet-large", R"toml(url = "https://github.com/k2-fsa/sherpa-onnx/releases/download/speaker-recongition-models/nemo_en_titanet_large.onnx"
format = "file"
file = "nemo_en_titanet_large.onnx"
)toml"},
};

std::string compose() {
  std::string text(kHeader);
  for (const auto& source : kSources) {
    text += fmt::format("\n[models.\"{}\"]\n", source.id);
    // A source without a pin lacks its size and digest and fails to parse,
    // so the engine refuses to start rather than download an unpinned file;
    // a pin without a source is caught by the manifest's test.
    if (const auto* pin = qarn_engine_proto::model_pins::find(source.id))
      text += fmt::format("sha256 = \"{}\"\nsize = {}\n", pin->sha256, pin->size_bytes);
    text += source.toml;
  }
  return text;
}

}  // namespace

std::string_view builtin_text() {
  static const std::string text = compose();
  return text;
}

}  // namespace corvane_engine::models
