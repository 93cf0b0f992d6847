// HTTPS to a relay or to the hosted sync service. One client per transport,
// kept with its pool of connections for the transport's life. Redirects are
// never followed (the bearer would go to another host), replies stop at
// 32 MiB, and a request whose caller is cancelled stops at once, so stopping
// sync never waits out a long poll. Failure texts never hold the address.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "qarn_sync/transport.hpp"

namespace qarn_sync {

inline constexpr std::size_t kMaxReplyBytes = 33'554'432;   // 32 MiB
inline constexpr std::size_t kMaxReserveBytes = 9'437'184;  // 9 MiB

class HttpTransport final : public Transport {
 public:
  // Trusts the system's certificate store.
  static Result<std::shared_ptr<HttpTransport>> create(std::string_view address);
  // For tests only: trusts the certificates of `ca_file` instead, so a
  // loopback server with a certificate made by the test is checked like any
  // other. Peer checks are never turned off.
  static Result<std::shared_ptr<HttpTransport>> trusting(std::string_view address, std::filesystem::path ca_file);

  ~HttpTransport() override;
  qarn_core::Awaitable<Result<Response>> send(Request request) override;
  std::optional<std::filesystem::path> local_dir() const override { return std::nullopt; }

  const std::string& base() const { return base_; }
  // How many of the kept connection slots no request holds: after requests
  // that ran at once and ended, one for each, as no two share one.
  std::size_t idle_connection_slots() const;

  class Client;  // libcurl's side, in the sources

 private:
  HttpTransport(std::string base, std::shared_ptr<Client> client);
  static Result<std::shared_ptr<HttpTransport>> make(std::string_view address, std::optional<std::filesystem::path> ca);

  std::string base_;
  std::shared_ptr<Client> client_;
};

}  // namespace qarn_sync
