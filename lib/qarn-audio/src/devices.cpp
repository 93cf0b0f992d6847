#include "qarn_audio/devices.hpp"

#include <algorithm>
#include <cctype>

#include "qarn_audio/live_source.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace qarn_audio::devices {
namespace {

constexpr std::string_view kTarget = "qarn_audio::devices";

bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

std::vector<std::string> names_of(const Result<std::vector<device_layer::Device>>& devices) {
  std::vector<std::string> names;
  if (!devices) return names;
  for (const auto& d : *devices) names.push_back(source::device_name(d));
  return clean_names(names);
}

std::optional<std::string> default_name(const std::optional<device_layer::Device>& device) {
  if (!device) return std::nullopt;
  std::string name = source::device_name(*device);
  if (blank(name)) return std::nullopt;
  return name;
}

}  // namespace

std::vector<std::string> clean_names(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const auto& name : names) {
    if (blank(name) || std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
    kept.push_back(name);
  }
  return kept;
}

AudioDevices list(device_layer::Host& host) {
  try {
    AudioDevices read;
    auto inputs = host.inputs();
    read.inputs = names_of(inputs);
    auto outputs = host.outputs();
    read.outputs = names_of(outputs);
    read.default_input = default_name(host.default_input());
    read.default_output = default_name(host.default_output());
    return read;
  } catch (...) {
    qarn_log::warn(kTarget, "the device list could not be read: {}", qarn_log::current_exception_message());
    return {};
  }
}

}  // namespace qarn_audio::devices
