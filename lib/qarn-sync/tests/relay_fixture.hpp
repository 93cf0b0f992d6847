// A loopback test relay over TLS, the HTTPS transport trusting its
// certificate, and one device of the relay with its token.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "qarn_core/runtime/runtime.hpp"
#include "qarn_sync/http_transport.hpp"
#include "qarn_sync/relay_api.hpp"
#include "relay/test_relay.hpp"
#include "temp_dir.hpp"

namespace qarn_sync::testing {

// Waits on the calling thread for one asynchronous sync operation.
template <class T>
Result<T> finish(qarn_core::Awaitable<Result<T>> op) {
  std::optional<Result<T>> out;
  auto done = qarn_core::detail::drive_to_end(qarn_core::detail::store_result(std::move(op), out));
  if (!done || !out) return std::unexpected(SyncError::protocol("the operation gave no result"));
  return std::move(*out);
}

class LoopbackRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = qarn_test::TestRelay::start(dir_.path());
    ASSERT_TRUE(started) << started.error();
    relay_ = std::move(*started);
    auto transport = HttpTransport::trusting(relay_->url(), relay_->ca_file());
    ASSERT_TRUE(transport) << transport.error().message();
    transport_ = std::move(*transport);
    device_ = relay_->add_device("laptop");
  }

  RelayApi api() const { return RelayApi(transport_, device_.token); }

  // Sends one request as the device.
  Result<Response> send(Method method, std::string path, std::optional<std::string> body = std::nullopt) {
    Request request{.method = method, .path = std::move(path), .body = std::move(body)};
    request.bearer.emplace(device_.token);
    return finish(transport_->send(std::move(request)));
  }

  qarn_test::TempDir dir_;
  std::unique_ptr<qarn_test::TestRelay> relay_;
  std::shared_ptr<HttpTransport> transport_;
  qarn_test::RelayDevice device_;
};

}  // namespace qarn_sync::testing
