// A scripted device layer: devices and defaults set by the test, streams whose
// buffers and errors the test delivers by hand.
#pragma once

#include <mutex>

#include "qarn_audio/device_layer.hpp"

namespace qarn_audio::testing {

class FakeHost final : public device_layer::Host {
 public:
  struct Stream {
    std::string input_id;
    std::string name;
    device_layer::StreamConfig config;
    device_layer::StreamCallbacks callbacks;
  };

  std::vector<device_layer::Device> input_devices;
  std::vector<device_layer::Device> output_devices;
  std::optional<device_layer::Device> default_in;
  std::optional<device_layer::Device> default_out;
  device_layer::StreamConfig config{48000, 2, device_layer::SampleFormat::F32};
  bool refuses = false;
  bool enumeration_fails = false;
  std::vector<device_layer::PlayingClient> clients;
  std::vector<Stream> streams;  // every stream built, in order

  Result<std::vector<device_layer::Device>> inputs() override {
    if (enumeration_fails) return std::unexpected(Error::device("enumeration failed"));
    return input_devices;
  }
  Result<std::vector<device_layer::Device>> outputs() override {
    if (enumeration_fails) return std::unexpected(Error::device("enumeration failed"));
    return output_devices;
  }
  std::optional<device_layer::Device> default_input() override {
    std::lock_guard lock(mutex);
    return default_in;
  }
  std::optional<device_layer::Device> default_output() override {
    std::lock_guard lock(mutex);
    return default_out;
  }
  Result<device_layer::StreamConfig> input_config(const std::string&) override { return config; }
  Result<std::unique_ptr<device_layer::InputStream>> build_input(const std::string& input_id, const std::string& name,
                                                                 const device_layer::StreamConfig& c,
                                                                 device_layer::StreamCallbacks callbacks) override {
    std::lock_guard lock(mutex);
    streams.push_back(Stream{input_id, name, c, std::move(callbacks)});
    return std::unique_ptr<device_layer::InputStream>(new Started());
  }
  bool refuses_recording() override { return refuses; }
  std::vector<device_layer::PlayingClient> playing() override { return clients; }

  std::mutex mutex;

 private:
  struct Started final : device_layer::InputStream {
    Result<void> start() override { return {}; }
  };
};

}  // namespace qarn_audio::testing
