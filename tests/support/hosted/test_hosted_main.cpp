// `test-hosted`: the loopback hosted sync service as a program, for tests
// that drive the real corvane against it through ORVEK_SYNC_URL. It serves
// plain http on 127.0.0.1 (or TLS with --tls, its certificate written to the
// folder given by --dir), takes --token TOKEN as the account token and
// --proofs N to ask for device proofs, prints one JSON line with its
// address and the token, and serves until its standard input closes.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "hosted/test_hosted.hpp"

int main(int argc, char** argv) {
  qarn_test::TestHosted::Options options;
  options.tls = false;
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--tls") {
      options.tls = true;
    } else if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--token" && i + 1 < argc) {
      options.account_token = argv[++i];
    } else if (arg == "--proofs" && i + 1 < argc) {
      options.proofs_asked = std::stoi(argv[++i]);
    }
  }
  auto hosted = qarn_test::TestHosted::start(dir, options);
  if (!hosted) {
    std::fprintf(stderr, "test-hosted: %s\n", hosted.error().c_str());
    return 1;
  }
  nlohmann::json started = {{"url", (*hosted)->url()}, {"token", (*hosted)->account_token()}};
  if (options.tls) started["ca_file"] = (*hosted)->ca_file().string();
  std::cout << started.dump() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  (*hosted)->stop();
  return 0;
}
