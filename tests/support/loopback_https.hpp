// A loopback HTTPS server for one test: made from the certificate the test
// made (loopback_cert.hpp), serving the routes the test adds on a thread of
// its own, stopped when it goes. Only the test programs that include this
// link cpp-httplib.
#pragma once

#include <httplib.h>

#include <chrono>
#include <thread>

#include "loopback_cert.hpp"

namespace qarn_test {

class LoopbackHttps {
 public:
  explicit LoopbackHttps(const LoopbackCert& cert) : server_(cert.cert.c_str(), cert.key.c_str()) {}
  LoopbackHttps(const LoopbackHttps&) = delete;
  LoopbackHttps& operator=(const LoopbackHttps&) = delete;
  ~LoopbackHttps() { stop(); }

  // Add the routes here before `start`.
  httplib::SSLServer& routes() { return server_; }

  // Binds a free port of 127.0.0.1 and serves; the port, or 0 when none
  // could be bound.
  int start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return 0;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return port_;
  }
  void stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }

 private:
  httplib::SSLServer server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace qarn_test
