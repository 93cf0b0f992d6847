// fake-llm: a loopback stand-in for model providers, for every test of the
// AI features. It serves "/v1/messages" (Anthropic), "/chat/completions"
// (OpenAI-compatible) and "/models" under any base path, over HTTP or over
// HTTPS with a self-signed certificate made for it, answers each request
// with the next reply of a scripted queue (status, body, headers, a delay, or
// a hang that lasts until the server stops), and logs every request as JSON:
//   {"method": "POST", "path": "/v1/messages",
//    "headers": {"x-api-key": "...", ...},   (names in lower case)
//    "body": <the parsed JSON body, or the raw text when it is not JSON>,
//    "remotePort": <the client's end of the connection it came on>}
// With a log file each request is also appended there as one line, so a
// test that drives a whole program reads what the program sent.
//
// Header-only: the includer links cpp-httplib and nlohmann-json. The
// server listens on 127.0.0.1 only.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qarn_test {

struct FakeReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
  bool hang = false;  // never answers; the connection stays open until stop()

  static FakeReply json(nlohmann::json value, int status = 200) { return {status, value.dump()}; }
  static FakeReply text(int status, std::string body, std::string content_type = "text/html") {
    return {status, std::move(body), std::move(content_type)};
  }
  static FakeReply hanging() {
    FakeReply r;
    r.hang = true;
    return r;
  }
};

struct FakeLlmOptions {
  bool https = false;
  // Where the certificate and key go (HTTPS); made with openssl.
  std::filesystem::path tls_folder;
  std::optional<std::filesystem::path> log_file;
};

class FakeLlm {
 public:
  using Options = FakeLlmOptions;

  explicit FakeLlm(Options options = {}) : options_(std::move(options)) {
    if (options_.https) {
      const auto cert = options_.tls_folder / "fake-llm-cert.pem";
      const auto key = options_.tls_folder / "fake-llm-key.pem";
      const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + key.string() + "' -out '" +
                                  cert.string() +
                                  "' -days 1 -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost "
                                  ">/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) throw std::runtime_error("fake-llm: openssl could not make a certificate");
      server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    static const std::string kRoutes = R"((/.*)?/(v1/messages|chat/completions|models))";
    server_->Post(kRoutes, handler);
    server_->Get(kRoutes, handler);
    // Anything else is logged too, and refused, so a wrong path shows.
    server_->set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (res.status == 404) record(req);
    });
    server_->new_task_queue = [] { return new httplib::ThreadPool(8); };
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake-llm: no loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop before the loop runs would be lost and leave the thread serving.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~FakeLlm() { stop(); }
  FakeLlm(const FakeLlm&) = delete;
  FakeLlm& operator=(const FakeLlm&) = delete;

  // Ends hanging replies, then the server.
  void stop() {
    {
      std::lock_guard hold(lock_);
      if (stopped_) return;
      stopped_ = true;
    }
    wake_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://...": the base address to configure.
  std::string base_url() const {
    return std::string(options_.https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  }

  // Replies are used in order; with none left the answer is 500 "no scripted reply".
  void push(FakeReply reply) {
    std::lock_guard hold(lock_);
    replies_.push_back(std::move(reply));
  }

  std::vector<nlohmann::json> requests() const {
    std::lock_guard hold(lock_);
    return requests_;
  }

  // Waits (up to `limit`) until `count` requests have come.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock hold(lock_);
    return arrived_.wait_for(hold, limit, [&] { return requests_.size() >= count; });
  }

 private:
  void record(const httplib::Request& req) {
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : req.headers) {
      std::string lower = name;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      headers[lower] = value;
    }
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    nlohmann::json entry{{"method", req.method}, {"path", req.path}, {"headers", std::move(headers)},
                         {"body", body.is_discarded() ? nlohmann::json(req.body) : std::move(body)},
                         {"remotePort", req.remote_port}};
    std::lock_guard hold(lock_);
    if (options_.log_file) {
      std::ofstream(*options_.log_file, std::ios::app) << entry.dump() << "\n";
    }
    requests_.push_back(std::move(entry));
    arrived_.notify_all();
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    record(req);
    FakeReply reply{500, R"({"error":{"message":"no scripted reply"}})"};
    {
      std::unique_lock hold(lock_);
      if (!replies_.empty()) {
        reply = std::move(replies_.front());
        replies_.pop_front();
      }
      if (reply.hang) {
        wake_.wait(hold, [&] { return stopped_; });
        return;
      }
      if (reply.delay.count() > 0) wake_.wait_for(hold, reply.delay, [&] { return stopped_; });
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    res.set_content(reply.body, reply.content_type);
  }

  Options options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable arrived_;
  std::deque<FakeReply> replies_;
  std::vector<nlohmann::json> requests_;
  bool stopped_ = false;
};

}  // namespace qarn_test
