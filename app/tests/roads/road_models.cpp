// road-models MODELS_DIR: lays the synthetic speech models out in
// MODELS_DIR as the engine's installer leaves them, for the window roads
// that record and transcribe. Exit status 0 once they are in place.
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "synth_speech.hpp"
#include "temp_dir.hpp"

constexpr const char* kUsage = "usage: road-models MODELS_DIR\n";

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (argc == 2 && (first == "--help" || first == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // An option is never a folder to fill.
  if (argc != 2 || first.empty() || first.starts_with('-')) {
    std::fputs(kUsage, stderr);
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
