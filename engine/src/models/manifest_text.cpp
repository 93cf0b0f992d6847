// The text of the built-in model manifest.
#include "corvane_engine/models/manifest.hpp"

namespace corvane_engine::models {

std::string_view builtin_text() {
  return R"toml(# Models corvane-engine may download. Each entry is pinned by its address,
# its exact byte size and the SHA-256 of the published file: a download that
# does not match is deleted and nothing of it is unpacked.
#
# format "tar.bz2": a bzip2 tar archive whose single top directory `strip` is
#   removed while unpacking; every member must lie inside it.
# format "file": a single file stored in the model folder as `file`.
# task "asr-transducer": a speech recognition model --asr-model may choose.
# The default recognition model counts as one without a task.
#
# The sha256 values below are placeholders until the published digests are
# recorded here; until then a download of these models fails its check and
# nothing unverified is installed.

[models."parakeet-tdt-0.6b-v2-int8"]
url = "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8.tar.bz2"
sha256 = "0000000000000000000000000000000000000000000000000000000000000000"
size = 482440461
format = "tar.bz2"
strip = "sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8"

# Lighter: less processor time and memory, a little less accurate.
[models.parakeet-tdt-110m-int8]
url = "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/sherpa-onnx-nemo-parakeet_tdt_transducer_110m-en-36000-int8.tar.bz2"
sha256 = "0000000000000000000000000000000000000000000000000000000000000000"
size = 108035095
format = "tar.bz2"
strip = "sherpa-onnx-nemo-parakeet_tdt_transducer_110m-en-36000-int8"
task = "asr-transducer"

[models.silero-vad]
url = "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/silero_vad.onnx"
sha256 = "0000000000000000000000000000000000000000000000000000000000000000"
size = 643854
format = "file"
file = "silero_vad.onnx"

[models."pyannote-seg-3.0"]
url = "https://github.com/k2-fsa/sherpa-onnx/releases/download/speaker-segmentation-models/sherpa-onnx-pyannote-segmentation-3-0.tar.bz2"
sha256 = "0000000000000000000000000000000000000000000000000000000000000000"
size = 6958444
format = "tar.bz2"
strip = "sherpa-onnx-pyannote-segmentation-3-0"

[models.titanet-large]
url = "https://github.com/k2-fsa/sherpa-onnx/releases/download/speaker-recongition-models/nemo_en_titanet_large.onnx"
sha256 = "0000000000000000000000000000000000000000000000000000000000000000"
size = 101405493
format = "file"
file = "nemo_en_titanet_large.onnx"
)toml";
}

}  // namespace corvane_engine::models
