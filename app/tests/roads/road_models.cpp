// road-models MODELS_DIR: lays the synthetic speech models out in
// MODELS_DIR as the engine's installer leaves them, for the window roads
// that record and transcribe. Exit status 0 once they are in place.
#include <cstdio>
#include <filesystem>

#include "synth_speech.hpp"
#include "temp_dir.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: road-models MODELS_DIR\n", stderr);
    return 2;
  }
  const std::filesystem::path models = argv[1];
  qarn_test::TempDir scratch("road-models");
  auto made = qarn_test::generate_synth_models(scratch.path() / "synth");
  if (made) made = qarn_test::install_synth_models(models, scratch.path() / "synth");
  if (!made) {
    std::fprintf(stderr, "road-models: %s\n", made.error().c_str());
    return 1;
  }
  return 0;
}
