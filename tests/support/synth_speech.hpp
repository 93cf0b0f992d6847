// What the speech tests run on: small synthetic models from
// tests/tools/synth-models laid out in a models folder as the engine's
// installer leaves them, and speech made with espeak-ng and sox
// (spoken_audio.hpp).
//
// Every maker says whether it made its files, and when not, why (see Made).
//
// Needs QARN_SOURCE_DIR, QARN_BINARY_DIR and QARN_SILERO_VAD_MODEL from the test's build
// (see test_paths.hpp).
#pragma once

#include <fmt/core.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

#include "file_text.hpp"
#include "qarn_engine_proto/model_pins.hpp"
#include "spoken_audio.hpp"
#include "test_paths.hpp"

namespace qarn_test {

namespace fs = std::filesystem;

// The model generator: the tests' own copy, or the script that
// QARN_SYNTH_MODELS_GENERATOR names.
inline fs::path synth_models_generator() {
  if (const char* other = std::getenv("QARN_SYNTH_MODELS_GENERATOR"); other && *other) return other;
  return source_dir() / "tests" / "tools" / "synth-models" / "gen_synth_models.py";
}

[[nodiscard]] inline Made run_synth_models_generator(const fs::path& generator, const fs::path& out,
                                                     const std::string& extra_args) {
  return run_shell(fmt::format("/usr/bin/python3 {} --out {}{}", shell_quoted(generator), shell_quoted(out),
                               extra_args.empty() ? "" : " " + extra_args));
}

// Writes the synthetic models (random weights, the same files for the same
// arguments) into `out`. Starting Python and numpy costs more than the
// models, and the speech tests ask for the same few sets again and again, so
// each set is made once per build folder and copied from there: under a name
// that follows the generator's scripts and the arguments, so an edited
// generator makes its sets anew. A generator named by
// QARN_SYNTH_MODELS_GENERATOR always runs.
[[nodiscard]] inline Made generate_synth_models(const fs::path& out, const std::string& extra_args = "") {
  const fs::path generator = synth_models_generator();
  if (const char* other = std::getenv("QARN_SYNTH_MODELS_GENERATOR"); other && *other)
    return run_synth_models_generator(generator, out, extra_args);
  std::string scripts;
  for (const char* file : {"gen_synth_models.py", "np_onnx.py"}) scripts += file_text(generator.parent_path() / file);
  const fs::path made = binary_dir() / "synth-models" /
                        fmt::format("{:016x}", std::hash<std::string>{}(scripts + '\0' + extra_args));
  std::error_code ec;
  if (!fs::is_directory(made, ec)) {
    // Made beside its place and renamed into it whole, so a test running
    // beside this one copies a complete set or makes its own.
    const fs::path scratch = fmt::format("{}.{}", made.string(), ::getpid());
    fs::remove_all(scratch, ec);
    if (auto generated = run_synth_models_generator(generator, scratch, extra_args); !generated) return generated;
    fs::rename(scratch, made, ec);
    if (ec) fs::remove_all(scratch, ec);
  }
  fs::copy(made, out, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(fmt::format("cannot copy the models of {}: {}", made.string(), ec.message()));
  return {};
}

// Every model the engine uses, from the synthetic set in `synth` and the real
// voice-activity model, each in a folder named by its manifest id with the
// pinned digest in its ".ok" marker, as the engine's installer leaves it.
[[nodiscard]] inline Made install_synth_models(const fs::path& models, const fs::path& synth) {
  const struct {
    const char* id;
    fs::path from;
    const char* file;
  } files[] = {
      {"silero-vad", from_test_program(QARN_SILERO_VAD_MODEL), "silero_vad.onnx"},
      {"parakeet-tdt-0.6b-v2-int8", synth / "nemo-transducer" / "encoder.int8.onnx", "encoder.int8.onnx"},
      {"parakeet-tdt-0.6b-v2-int8", synth / "nemo-transducer" / "decoder.int8.onnx", "decoder.int8.onnx"},
      {"parakeet-tdt-0.6b-v2-int8", synth / "nemo-transducer" / "joiner.int8.onnx", "joiner.int8.onnx"},
      {"parakeet-tdt-0.6b-v2-int8", synth / "nemo-transducer" / "tokens.txt", "tokens.txt"},
      {"pyannote-seg-3.0", synth / "pyannote-segmentation" / "model.onnx", "model.onnx"},
      {"titanet-large", synth / "speaker-embedding.onnx", "nemo_en_titanet_large.onnx"},
  };
  for (const auto& f : files) {
    const fs::path folder = models / f.id;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec) fs::copy_file(f.from, folder / f.file, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(fmt::format("cannot install {}: {}", f.from.string(), ec.message()));
    const auto* pin = qarn_engine_proto::model_pins::find(f.id);
    if (pin == nullptr) return std::unexpected(fmt::format("no model pin for {}", f.id));
    if (!(std::ofstream(folder / ".ok", std::ios::binary) << pin->sha256))
      return std::unexpected(fmt::format("cannot mark {} installed", folder.string()));
  }
  return {};
}

}  // namespace qarn_test
