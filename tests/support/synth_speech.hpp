// What the speech tests run on: small synthetic models from
// tests/tools/synth-models laid out in a models folder as the engine's
// installer leaves them, and speech made with espeak-ng and sox.
//
// Every maker says whether it made its files, and when not, why: the failing
// command with its status and error output. A test stops on that with
// ASSERT_TRUE(made) << made.error() instead of going on with files that are
// not there.
//
// Needs QARN_SOURCE_DIR and QARN_SILERO_VAD_MODEL from the test's build
// (see test_paths.hpp).
#pragma once

#include <sys/wait.h>

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "file_text.hpp"
#include "test_paths.hpp"

namespace qarn_test {

namespace fs = std::filesystem;

// Nothing when it was made, else why not.
using Made = std::expected<void, std::string>;

inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs `command` with /bin/sh. Its standard output is dropped; its error
// output goes into the failure.
[[nodiscard]] inline Made run_shell(const std::string& command) {
  std::FILE* pipe = ::popen(("(" + command + ") 2>&1 >/dev/null").c_str(), "r");
  if (!pipe) return std::unexpected(fmt::format("cannot start: {}", command));
  std::string err;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) err.append(buf, n);
  const int status = ::pclose(pipe);
  if (status == 0) return {};
  const std::string how = status == -1          ? "could not be waited for"
                          : WIFEXITED(status)   ? fmt::format("exited with status {}", WEXITSTATUS(status))
                          : WIFSIGNALED(status) ? fmt::format("was killed by signal {}", WTERMSIG(status))
                                                : fmt::format("ended with wait status {}", status);
  return std::unexpected(fmt::format("{} {}: {}", command, how, err));
}

// The model generator: the tests' own copy, or the script that
// QARN_SYNTH_MODELS_GENERATOR names.
inline fs::path synth_models_generator() {
  if (const char* other = std::getenv("QARN_SYNTH_MODELS_GENERATOR"); other && *other) return other;
  return source_dir() / "tests" / "tools" / "synth-models" / "gen_synth_models.py";
}

// The digest the engine's manifest (the text in `manifest`) pins for model
// `id`, as its installer writes it into the model folder's ".ok" marker;
// empty when the manifest lacks it.
inline std::string manifest_digest(const fs::path& manifest, const std::string& id) {
  const std::string text = file_text(manifest);
  auto at = text.find("[models.\"" + id + "\"]");
  if (at == std::string::npos) at = text.find("[models." + id + "]");
  const std::string key = "sha256 = \"";
  const auto sha = at == std::string::npos ? at : text.find(key, at);
  return sha == std::string::npos ? std::string() : text.substr(sha + key.size(), 64);
}

// Writes the synthetic models (random weights, the same files for the same
// arguments) into `out`.
[[nodiscard]] inline Made generate_synth_models(const fs::path& out, const std::string& extra_args = "") {
  return run_shell(fmt::format("/usr/bin/python3 {} --out {}{}", shell_quoted(synth_models_generator()),
                               shell_quoted(out), extra_args.empty() ? "" : " " + extra_args));
}

// Every model the engine uses, from the synthetic set in `synth` and the real
// voice-activity model, each in a folder named by its manifest id with
// `digest(id)` in its ".ok" marker.
[[nodiscard]] inline Made install_synth_models(const fs::path& models, const fs::path& synth,
                                               const std::function<std::string(const std::string&)>& digest) {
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
    if (!(std::ofstream(folder / ".ok", std::ios::binary) << digest(f.id)))
      return std::unexpected(fmt::format("cannot mark {} installed", folder.string()));
  }
  return {};
}

// 16 kHz mono 16-bit WAVs of speech and silence in one folder, made without
// dither so that runs repeat exactly. The first command that fails is kept
// and later ones are skipped: a test makes all its audio, then stops on
// made().
class Sounds {
 public:
  explicit Sounds(fs::path dir) : dir_(std::move(dir)) {}

  // `text` spoken in `voice`, then the sox `effects` (such as "pad 1 1").
  fs::path speak(const std::string& name, const std::string& voice, const std::string& text,
                 const std::string& effects = "") {
    const fs::path raw = dir_ / (name + ".raw.wav");
    const fs::path out = dir_ / (name + ".wav");
    run(fmt::format("espeak-ng -v {} -s 150 -w {} {} && sox -D {} -r 16000 -c 1 -b 16 {} {} && rm -f {}", voice,
                    shell_quoted(raw), shell_quoted(text), shell_quoted(raw), shell_quoted(out), effects,
                    shell_quoted(raw)));
    return out;
  }

  fs::path silence(const std::string& name, double seconds) {
    const fs::path out = dir_ / (name + ".wav");
    run(fmt::format("sox -n -r 16000 -c 1 -b 16 {} trim 0 {}", shell_quoted(out), seconds));
    return out;
  }

  // The parts one after another.
  fs::path join(const std::string& name, const std::vector<fs::path>& parts) {
    const fs::path out = dir_ / (name + ".wav");
    std::string command = "sox -D";
    for (const auto& p : parts) command += " " + shell_quoted(p);
    run(command + " " + shell_quoted(out));
    return out;
  }

  const Made& made() const { return made_; }

 private:
  void run(const std::string& command) {
    if (made_) made_ = run_shell(command);
  }

  fs::path dir_;
  Made made_;
};

}  // namespace qarn_test
