// The fake-llm program as tests of the real programs use it: started with a
// script, it answers a transport on the port it wrote and logs the request.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "chat_test_support.hpp"
#include "fake_llm.hpp"
#include "file_text.hpp"
#include "qarn_agent/providers/openai_compat.hpp"
#include "temp_dir.hpp"
#include "test_paths.hpp"

namespace qarn_agent {
namespace fake_llm_program_test {

TEST(FakeLlmProgram, AnswersFromItsScriptLogsTheRequestAndStopsOnTerm) {
  chat_testing::keep_requests_on_loopback();
  qarn_test::TempDir dir("fake-llm-program");
  std::ofstream(dir / "script.json") << R"([{"body":{"choices":[{"message":{"content":"Scripted."},"finish_reason":"stop"}]}},)"
                                   R"({"body":{"data":[{"id":"local"}]}}])";
  const std::string program = qarn_test::from_test_program(QARN_FAKE_LLM).string();
  const std::string port_file = (dir / "port").string(), script = (dir / "script.json").string(),
                    log = (dir / "requests.jsonl").string();
  std::vector<const char*> args = {program.c_str(), "--port-file", port_file.c_str(), "--script", script.c_str(),
                                   "--log", log.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char* const*>(args.data()), environ), 0);
  for (int i = 0; i < 1000 && !std::filesystem::exists(port_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string port = qarn_test::file_text(port_file);
  ASSERT_FALSE(port.empty());

  auto transport = providers::openai_compat::OpenAiCompatTransport::make(
      "http://127.0.0.1:" + port.substr(0, port.find('\n')), qarn_core::Secret(std::string_view("sk-local")));
  ASSERT_TRUE(transport.has_value());
  loop_api::ChatRequest request;
  request.model = "local";
  request.max_tokens = 10;
  request.messages = {loop_api::UserMessage{"Hi"}};
  auto reply = chat_testing::run_call((*transport)->send(std::move(request)));
  ASSERT_TRUE(reply && reply->has_value());
  EXPECT_EQ((*reply)->text, "Scripted.");

  httplib::Client client("127.0.0.1", std::stoi(port));
  auto models = client.Get("/v1/models");
  ASSERT_TRUE(models);
  EXPECT_EQ(nlohmann::json::parse(models->body)["data"][0]["id"], "local");

  std::istringstream lines(qarn_test::file_text(log));
  std::string chat_line, models_line;
  std::getline(lines, chat_line);
  std::getline(lines, models_line);
  const auto logged = nlohmann::json::parse(chat_line);
  EXPECT_EQ(logged["method"], "POST");
  EXPECT_EQ(logged["path"], "/chat/completions");
  EXPECT_EQ(logged["headers"]["authorization"], "Bearer sk-local");
  EXPECT_EQ(logged["body"]["model"], "local");
  EXPECT_EQ(nlohmann::json::parse(models_line)["path"], "/v1/models");

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace fake_llm_program_test
}  // namespace qarn_agent
