// Fixtures for tests that run the speech toolkit: a temporary folder, small
// synthetic models laid out in a models folder as the installer leaves them,
// and speech made with espeak-ng and sox.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane_engine/models/manifest.hpp"

namespace corvane_engine::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "qarn-speech-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline bool run_shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

inline std::string shell_quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Writes the synthetic models (random weights, deterministic) into `out`.
inline void generate_synth_models(const fs::path& out, const std::string& extra_args = "") {
  const fs::path script = fs::path(QARN_SHARED_DIR) / "tools/synth-models/gen_synth_models.py";
  ASSERT_TRUE(run_shell(fmt::format("/usr/bin/python3 {} --out {} {}", shell_quoted(script), shell_quoted(out), extra_args)))
      << "cannot generate synthetic models";
}

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A model folder as the installer leaves it: named by the manifest id, with
// the manifest's digest in its ".ok" marker.
inline fs::path installed_folder(const fs::path& models, const std::string& id) {
  auto manifest = models::manifest();
  EXPECT_TRUE(manifest.has_value());
  const fs::path folder = models / id;
  fs::create_directories(folder);
  write_text(folder / ".ok", manifest->models.at(id).sha256);
  return folder;
}

// Every model the engine uses, from the synthetic set (and the real
// voice-activity model).
inline void install_models(const fs::path& models, const fs::path& synth) {
  const auto copy = [](const fs::path& from, const fs::path& to) { fs::copy_file(from, to, fs::copy_options::overwrite_existing); };
  copy(QARN_SILERO_VAD_MODEL, installed_folder(models, "silero-vad") / "silero_vad.onnx");
  const fs::path asr = installed_folder(models, "parakeet-tdt-0.6b-v2-int8");
  for (const char* f : {"encoder.int8.onnx", "decoder.int8.onnx", "joiner.int8.onnx", "tokens.txt"})
    copy(synth / "nemo-transducer" / f, asr / f);
  copy(synth / "pyannote-segmentation/model.onnx", installed_folder(models, "pyannote-seg-3.0") / "model.onnx");
  copy(synth / "speaker-embedding.onnx", installed_folder(models, "titanet-large") / "nemo_en_titanet_large.onnx");
}

// Speech of `text` in `voice` as a 16 kHz mono 16-bit WAV, without dither so
// that runs repeat exactly.
inline fs::path speak(const fs::path& dir, const std::string& name, const std::string& voice, const std::string& text) {
  const fs::path raw = dir / (name + ".raw.wav");
  const fs::path out = dir / (name + ".wav");
  EXPECT_TRUE(run_shell(fmt::format("espeak-ng -v {} -s 150 -w {} {}", voice, shell_quoted(raw), shell_quoted(text))));
  EXPECT_TRUE(run_shell(fmt::format("sox -D {} -r 16000 -c 1 -b 16 {}", shell_quoted(raw), shell_quoted(out))));
  return out;
}

inline fs::path silence(const fs::path& dir, const std::string& name, double seconds) {
  const fs::path out = dir / (name + ".wav");
  EXPECT_TRUE(run_shell(fmt::format("sox -n -r 16000 -c 1 -b 16 {} trim 0 {}", shell_quoted(out), seconds)));
  return out;
}

inline fs::path join(const fs::path& dir, const std::string& name, const std::vector<fs::path>& parts) {
  const fs::path out = dir / (name + ".wav");
  std::string command = "sox -D";
  for (const auto& p : parts) command += " " + shell_quoted(p);
  EXPECT_TRUE(run_shell(command + " " + shell_quoted(out)));
  return out;
}

// Milliseconds of a 16 kHz mono 16-bit WAV with a plain 44-byte header.
inline std::uint64_t wav_ms(const fs::path& wav) { return (fs::file_size(wav) - 44) / 2 * 1000 / 16000; }

}  // namespace corvane_engine::testing
