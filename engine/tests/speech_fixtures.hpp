// Fixtures for tests that run the speech toolkit: the shared temporary folder,
// the synthetic models installed in a models folder as the installer leaves
// them, and speech made with espeak-ng and sox (tests/support/synth_speech.hpp).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "corvane_engine/models/manifest.hpp"
#include "synth_speech.hpp"
#include "temp_dir.hpp"

namespace corvane_engine::testing {

namespace fs = std::filesystem;

using qarn_test::generate_synth_models;
using qarn_test::Made;
using qarn_test::Sounds;

using qarn_test::TempDir;

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every model the engine uses, from the synthetic set in `synth`, marked with
// the pinned digests the built-in manifest holds.
[[nodiscard]] inline Made install_models(const fs::path& models, const fs::path& synth) {
  return qarn_test::install_synth_models(models, synth);
}

// Milliseconds of a 16 kHz mono 16-bit WAV with a plain 44-byte header.
inline std::uint64_t wav_ms(const fs::path& wav) { return (fs::file_size(wav) - 44) / 2 * 1000 / 16000; }

}  // namespace corvane_engine::testing
