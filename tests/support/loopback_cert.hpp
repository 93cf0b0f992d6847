// A self-signed certificate for 127.0.0.1 and localhost, made by the test
// with openssl, for loopback TLS servers. Clients trust it by being handed
// the certificate file, never by turning their peer checks off.
#pragma once

#include <fmt/core.h>

#include <filesystem>

#include "spoken_audio.hpp"

namespace qarn_test {

struct LoopbackCert {
  std::filesystem::path cert;  // also the file a client trusts
  std::filesystem::path key;
};

// Writes cert.pem and key.pem into `dir`. `also_for` adds a host name the
// certificate speaks for, for a test that maps a real host to the loopback
// server (its client still checks the name).
[[nodiscard]] inline std::expected<LoopbackCert, std::string> make_loopback_cert(const std::filesystem::path& dir,
                                                                                 std::string_view also_for = {}) {
  LoopbackCert made{dir / "cert.pem", dir / "key.pem"};
  const std::string extra = also_for.empty() ? std::string() : fmt::format(",DNS:{}", also_for);
  auto run =
      run_shell(fmt::format("openssl req -x509 -newkey rsa:2048 -nodes -keyout {} -out {} -days 1 "
                            "-subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost{}",
                            shell_quoted(made.key), shell_quoted(made.cert), extra));
  if (!run) return std::unexpected(run.error());
  return made;
}

}  // namespace qarn_test
