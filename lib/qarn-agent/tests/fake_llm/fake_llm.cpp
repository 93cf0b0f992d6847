// fake-llm as a program, for tests that drive the real programs against a
// model provider: the loopback server of tests/support/fake_llm.hpp, run
// until SIGTERM or SIGINT.
//   --port-file FILE  where the port is written once the server listens
//                     (written to a temporary name and renamed, so a reader
//                     never sees half a number)
//   --script FILE     a JSON array of replies, used in order:
//                     {"status": 200, "body": <JSON value, or a string sent
//                      as it is>, "content_type": "...", "headers": {...},
//                      "delay_ms": 0, "hang": false}
//   --log FILE        each request appended as one JSON line
//   --https DIR       serve HTTPS with a self-signed certificate made in DIR
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "fake_llm.hpp"
#include "file_text.hpp"

namespace {

qarn_test::FakeReply reply_from(const nlohmann::json& entry) {
  qarn_test::FakeReply reply;
  reply.status = entry.value("status", 200);
  if (auto body = entry.find("body"); body != entry.end()) reply.body = body->is_string() ? body->get<std::string>() : body->dump();
  reply.content_type = entry.value("content_type", std::string("application/json"));
  const auto headers = entry.value("headers", nlohmann::json::object());
  for (const auto& [name, value] : headers.items()) {
    reply.headers.emplace_back(name, value.get<std::string>());
  }
  reply.delay = std::chrono::milliseconds(entry.value("delay_ms", 0));
  reply.hang = entry.value("hang", false);
  return reply;
}

int usage() {
  std::cerr << "usage: fake-llm --port-file FILE [--script FILE] [--log FILE] [--https DIR]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path port_file, script;
  qarn_test::FakeLlmOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (flag == "--port-file") port_file = value;
    else if (flag == "--script") script = value;
    else if (flag == "--log") options.log_file = value;
    else if (flag == "--https") options.https = true, options.tls_folder = value;
    else return usage();
  }
  if (port_file.empty()) return usage();

  // Blocked before any thread starts, so only the wait below takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    qarn_test::FakeLlm server(options);
    if (!script.empty()) {
      const auto replies = nlohmann::json::parse(qarn_test::file_text(script));
      for (const auto& entry : replies) server.push(reply_from(entry));
    }
    const auto partial = port_file.string() + ".part";
    std::ofstream(partial) << server.port() << "\n";
    std::filesystem::rename(partial, port_file);
    int received = 0;
    sigwait(&stop_signals, &received);
    server.stop();
  } catch (const std::exception& e) {
    std::cerr << "fake-llm: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
