// libcurl's side of the HTTPS transport: the process-wide set-up, the
// connections kept across a transport's requests, and one exchange run on the
// blocking pool. libcurl stays inside src/transport.
#pragma once

#include <curl/curl.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "qarn_support/blocking.hpp"
#include "qarn_support/curl_handles.hpp"
#include "qarn_sync/http_transport.hpp"

namespace qarn_sync {

class HttpTransport::Client {
 public:
  // The client's failure text when libcurl cannot be set up.
  static Result<std::shared_ptr<Client>> create(std::optional<std::filesystem::path> ca_file);

  qarn_support::curl::Connections& connections() const { return connections_; }
  const std::optional<std::filesystem::path>& ca_file() const { return ca_file_; }

 private:
  explicit Client(std::optional<std::filesystem::path> ca_file) : ca_file_(std::move(ca_file)) {}

  mutable qarn_support::curl::Connections connections_;
  std::optional<std::filesystem::path> ca_file_;
};

namespace http {

// One request on its way. Shared between the awaiting task and the pool
// thread, so a caller that gives up leaves it whole until the thread lets go.
class Exchange final : public qarn_support::StoppableWork {
 public:
  Exchange(std::shared_ptr<const HttpTransport::Client> client, std::string url, std::string host, Request request);

  // From any thread: stop now, and wake the transfer's wait.
  void stop() override;
  // On the blocking pool: runs the whole exchange into `result`.
  void run() override;

  std::optional<Result<Response>> result;

 private:
  Result<Response> perform();
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  size_t take(const char* data, size_t n);
  std::string without_address(std::string text) const;

  std::shared_ptr<const HttpTransport::Client> client_;
  std::string url_;
  std::string host_;
  Request request_;
  CURL* easy_ = nullptr;
  qarn_support::curl::Stop stop_;
  bool too_large_ = false;
  bool sized_ = false;
  std::string reply_;
};

}  // namespace http
}  // namespace qarn_sync
