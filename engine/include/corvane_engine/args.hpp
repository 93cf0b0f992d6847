// The engine program's command line. Options are matched by their whole text;
// an option that takes a value takes the next argument whatever it is, and an
// option given twice keeps the later value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane_engine/failure.hpp"

namespace corvane_engine {

inline constexpr const char* kUsage =
    "usage: corvane-engine --models-dir <dir> [--threads <n>] [--dictation] [--asr-model <id>] "
    "[--length-reward <x>]";
inline constexpr const char* kDefaultAsrModel = "parakeet-tdt-0.6b-v2-int8";

struct Args {
  std::optional<std::string> models_dir;
  std::string asr_model = kDefaultAsrModel;
  std::optional<std::int32_t> threads;
  bool dictation = false;
  float length_reward = 0.5f;
};

// `argv` without the program name.
Outcome<Args> parse_args(const std::vector<std::string>& argv);

}  // namespace corvane_engine
