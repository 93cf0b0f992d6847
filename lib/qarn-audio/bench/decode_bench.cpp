// Decoding an outside recording into the 16 kHz mono WAV the rest of the
// system works on: an import's first step. scripts/bench runs it on an hour
// of 48 kHz stereo AAC (QARN_BENCH_M4A) beside `ffmpeg -ac 1 -ar 16000` on the
// same file and compares the two processes' CPU time and peak memory.
#include "file_step.hpp"
#include "qarn_audio/import.hpp"

namespace {

// One pass per run: the script times the whole process, as it times ffmpeg.
void DecodeRecordingToWav(benchmark::State& state) {
  qarn_audio::bench::measure_file_step(state, "QARN_BENCH_M4A", "ours.wav", qarn_audio::import::decode_to_wav);
}
BENCHMARK(DecodeRecordingToWav)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
