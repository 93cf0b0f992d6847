// The audio devices shown in the settings screen: every input and output by
// name, each once, with the system's current defaults. The names are the
// values the settings keep for the chosen microphone and output, and the
// microphone source finds its device again by the same name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qarn_audio/device_layer.hpp"

namespace qarn_audio::devices {

struct AudioDevices {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::optional<std::string> default_input;
  std::optional<std::string> default_output;
  friend bool operator==(const AudioDevices&, const AudioDevices&) = default;
};

// Never fails: whatever cannot be read is left empty.
AudioDevices list(device_layer::Host& host);

// Keeps names in order, without blank names and without repeats.
std::vector<std::string> clean_names(const std::vector<std::string>& names);

}  // namespace qarn_audio::devices
