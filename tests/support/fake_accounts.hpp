// A stand-in for the account server on a loopback port, answering the three
// requests of the device sign-in: start ("/api/auth/device/code"), poll
// ("/api/auth/device/token") and sign-out ("/api/auth/sign-out"). A test
// reaches it through ORVEK_ACCOUNTS_URL (`base`), scripts what it answers,
// and reads what it was sent. Plain HTTP: loopback bases may be http.
#pragma once

#include <httplib.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qarn_test {

class FakeAccounts {
 public:
  struct Seen {
    std::string path;
    std::string body;
    std::string authorization;
    std::string content_type;
    int remote_port = 0;  // the client's end of the connection it came on
  };
  struct Answer {
    int status = 200;
    std::string body;
  };

  FakeAccounts() {
    server_.Post("/api/auth/device/code", [this](const httplib::Request& req, httplib::Response& res) {
      reply(req, res, [this] { return device_code; });
    });
    server_.Post("/api/auth/device/token", [this](const httplib::Request& req, httplib::Response& res) {
      reply(req, res, [this] {
        if (token_answers.empty()) return Answer{400, R"({"error":"authorization_pending"})"};
        Answer next = token_answers.front();
        token_answers.pop_front();
        return next;
      });
    });
    server_.Post("/api/auth/sign-out", [this](const httplib::Request& req, httplib::Response& res) {
      reply(req, res, [] { return Answer{200, "{}"}; });
    });
  }
  FakeAccounts(const FakeAccounts&) = delete;
  FakeAccounts& operator=(const FakeAccounts&) = delete;
  ~FakeAccounts() { stop(); }

  // Binds a free port of 127.0.0.1 and serves; false when none was free.
  bool start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  }
  void stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Answers the next polls in order; "authorization_pending" once they run out.
  void then_token(Answer answer) {
    std::lock_guard lock(mutex_);
    token_answers.push_back(std::move(answer));
  }
  void set_device_code(Answer answer) {
    std::lock_guard lock(mutex_);
    device_code = std::move(answer);
  }

  std::vector<Seen> seen(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<Seen> out;
    for (const auto& s : seen_)
      if (s.path == path) out.push_back(s);
    return out;
  }

 private:
  template <class Pick>
  void reply(const httplib::Request& req, httplib::Response& res, Pick pick) {
    std::lock_guard lock(mutex_);
    seen_.push_back({req.path, req.body, req.get_header_value("Authorization"), req.get_header_value("Content-Type"),
                     req.remote_port});
    const Answer answer = pick();
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
  }

  mutable std::mutex mutex_;
  Answer device_code{200, R"({"device_code":"dev-code-1","user_code":"ab12cd34","interval":1,"expires_in":600})"};
  std::deque<Answer> token_answers;
  std::vector<Seen> seen_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace qarn_test
