// Encoding a whole track as FLAC, the step that turns a meeting's track WAVs
// into "mic.flac" and "system.flac". scripts/bench runs it on an hour of
// 16 kHz speech (QARN_BENCH_WAV) beside `flac -5` on the same file, compares
// the CPU time and peak memory of the two processes and checks that the
// frames are the same bytes (the writer keeps libFLAC's default settings,
// which are flac's -5). A program of its own, linking only what the writer
// needs, as flac is.
#include "file_step.hpp"
#include "qarn_audio/flac.hpp"

namespace {

// One pass per run: the script times the whole process, as it times flac.
void EncodeTrackAsFlac(benchmark::State& state) {
  qarn_audio::bench::measure_file_step(state, "QARN_BENCH_WAV", "ours.flac", qarn_audio::flac::encode_wav);
}
BENCHMARK(EncodeTrackAsFlac)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
