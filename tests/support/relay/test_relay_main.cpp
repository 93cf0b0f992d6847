// `test-relay`: the loopback test relay as a program, for tests that drive
// the real corvane against it. It serves plain http on 127.0.0.1 (or TLS
// with --tls, its certificate written to the folder given by --dir), takes
// recordings of up to --max-blob-bytes N sealed bytes (none without it),
// adds the devices named on the command line, prints one JSON line with its
// address and each device's id and token, and serves until its standard
// input closes.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "relay/test_relay.hpp"

int main(int argc, char** argv) {
  qarn_test::TestRelay::Options options;
  options.tls = false;
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--tls") {
      options.tls = true;
    } else if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--max-blob-bytes" && i + 1 < argc) {
      options.capabilities["max_blob_bytes"] = std::stoll(argv[++i]);
    } else {
      names.push_back(arg);
    }
  }
  options.devices = std::max<std::size_t>(names.size(), 1);
  auto relay = qarn_test::TestRelay::start(dir, options);
  if (!relay) {
    std::fprintf(stderr, "test-relay: %s\n", relay.error().c_str());
    return 1;
  }
  nlohmann::json devices = nlohmann::json::array();
  for (const auto& name : names) {
    auto device = (*relay)->add_device(name);
    devices.push_back({{"name", name}, {"device_id", device.id}, {"token", device.token}});
  }
  nlohmann::json started = {{"url", (*relay)->url()}, {"devices", devices}};
  if (options.tls) started["ca_file"] = (*relay)->ca_file().string();
  std::cout << started.dump() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  (*relay)->stop();
  return 0;
}
