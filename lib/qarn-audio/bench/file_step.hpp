// What the audio file benchmarks share: one whole-file step per iteration, on
// the input scripts/bench names in an environment variable, with the output
// kept in the folder QARN_BENCH_OUT names so that the script can compare it
// with the reference tool's. Without them (the CTest smoke run) the input is
// a second of tone made here and the output stays in a scratch folder.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <vector>

#include "qarn_audio/wav.hpp"
#include "temp_dir.hpp"

namespace qarn_audio::bench {

namespace fs = std::filesystem;

inline const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// A second of 440 Hz as a 16 kHz mono track.
inline Result<fs::path> tone(const fs::path& folder) {
  const fs::path path = folder / "tone.wav";
  std::vector<float> samples(wav::kTrackRate);
  const double step = 2 * std::numbers::pi * 440.0 / wav::kTrackRate;
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * static_cast<float>(std::sin(step * i));
  auto track = QARN_TRY(wav::TrackWav::create(path));
  QARN_CHECK(track.write(samples));
  QARN_CHECK(std::move(track).finalize());
  return path;
}

// Runs `step(input, output)` once per iteration on the file `input_variable`
// names (else the tone), writing `output_name`.
template <class Step>
void measure_file_step(benchmark::State& state, const char* input_variable, const char* output_name, Step step) {
  const qarn_test::TempDir scratch("qarn-audio-bench");
  const auto input = setting(input_variable) ? Result<fs::path>(setting(input_variable)) : tone(scratch.path());
  if (!input) return state.SkipWithError(input.error().message().c_str());
  const fs::path folder = setting("QARN_BENCH_OUT") ? fs::path(setting("QARN_BENCH_OUT")) : scratch.path();
  const fs::path output = folder / output_name;
  for (auto _ : state) {
    if (auto done = step(*input, output); !done) return state.SkipWithError(done.error().message().c_str());
  }
}

}  // namespace qarn_audio::bench
