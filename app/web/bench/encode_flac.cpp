// Writes a 16-bit mono WAV as FLAC through the program's own writer, so the
// window's benchmarks play recordings laid out as the program stores them.
//
//   bench-flac IN.wav OUT.flac
#include <fmt/core.h>

#include "qarn_audio/flac.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    fmt::print(stderr, "usage: bench-flac IN.wav OUT.flac\n");
    return 2;
  }
  if (auto done = qarn_audio::flac::encode_wav(argv[1], argv[2]); !done) {
    fmt::print(stderr, "bench-flac: {}\n", done.error().message());
    return 1;
  }
  return 0;
}
