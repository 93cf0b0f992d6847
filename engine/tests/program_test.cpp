#include <gtest/gtest.h>

#include "qarn_engine_proto/types.hpp"
#include "run_program.hpp"

namespace corvane_engine {
namespace {

using testing::run_engine;

constexpr const char* kUsageLine =
    "usage: corvane-engine --models-dir <dir> [--threads <n>] [--dictation] [--asr-model <id>] "
    "[--length-reward <x>]\n";

TEST(EngineCommandLine, RejectedArgumentsPrintTheReasonAndUsageAndExit2) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const Case cases[] = {
      {{"--threads", "0"}, "--threads must be at least 1"},
      {{"--threads", "-3"}, "--threads must be at least 1"},
      {{"--threads", "many"}, "--threads must be a number: "},
      {{"--threads", "--dictation"}, "--threads must be a number: "},
      {{"--help"}, "unknown argument --help"},
      {{"--models-dir"}, "--models-dir needs a value"},
      {{"--threads"}, "--threads needs a value"},
      {{"--asr-model"}, "--asr-model needs a value"},
      {{"--length-reward"}, "--length-reward needs a value"},
      {{"--length-reward", "-1"}, "--length-reward must be 0 or more"},
      {{"--length-reward", "inf"}, "--length-reward must be 0 or more"},
      {{"--length-reward", "x"}, "--length-reward must be a number: "},
      {{"--length-reward", "0x1p3"}, "--length-reward must be a number: "},
      {{"--asr-model", "silero-vad"},
       "--asr-model silero-vad is not a speech recognition model this engine can load; choose one of: "
       "parakeet-tdt-0.6b-v2-int8, parakeet-tdt-110m-int8"},
      {{"--models-dir=/x"}, "unknown argument --models-dir=/x"},
  };
  for (const auto& c : cases) {
    auto ran = run_engine(c.args, "");
    EXPECT_EQ(ran.status, 2) << c.first_line;
    EXPECT_EQ(ran.out, "");
    const auto first = "corvane-engine: " + c.first_line;
    EXPECT_EQ(ran.err.substr(0, first.size()), first) << ran.err;
    EXPECT_TRUE(ran.err.ends_with(std::string("\n") + kUsageLine)) << ran.err;
  }
}

TEST(EngineCommandLine, AcceptedArgumentsStartTheEngine) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--threads", "+4"}, {"--length-reward", "-0"}, {"--length-reward", "2.5e-1"}, {"--asr-model", "parakeet-tdt-110m-int8"},
           {"--models-dir", "/a", "--models-dir", "/b", "--dictation"}}) {
    auto ran = run_engine(args, "");
    EXPECT_EQ(ran.status, 0) << ran.err;
  }
}

TEST(EngineRequestLoop, AnswersRequestsInOrderAndEndsOnShutdown) {
  const std::string input =
      "\n"
      "   \t \n"
      "{\"id\":1,\"op\":\"hello\"}\n"
      "{\"id\":7,\"op\":\"sing\"}\n"
      "{\"id\":-1,\"op\":\"hello\"}\n"
      "not json\n"
      "{\"id\":2,\"op\":\"hello\"} trailing\n"
      "{\"id\":3,\"op\":\"hello\"}\r\n"
      "{\"id\":3,\"op\":\"transcribe\",\"audio_path\":\"/x\",\"language\":\"en\",\"lexicon\":[]}\n"
      "{\"id\":4,\"op\":\"shutdown\"}\n"
      "{\"id\":5,\"op\":\"hello\"}\n";
  auto ran = run_engine({}, input);
  EXPECT_EQ(ran.status, 0);
  const std::string hello =
      R"("event":"hello","engine":"onnx","version":"0.6.2","device":"cpu",)"
      R"("ops":["hello","transcribe","prepare","diarize","embed","vad","fetch"]})";
  auto lines = std::vector<std::string>();
  for (std::size_t pos = 0, next; (next = ran.out.find('\n', pos)) != std::string::npos; pos = next + 1)
    lines.push_back(ran.out.substr(pos, next - pos));
  ASSERT_EQ(lines.size(), 4u) << ran.out;
  EXPECT_EQ(lines[0], "{\"id\":1," + hello);
  EXPECT_TRUE(lines[1].starts_with(R"({"id":7,"event":"error","message":"bad request: )")) << lines[1];
  EXPECT_EQ(lines[2], "{\"id\":3," + hello);
  EXPECT_TRUE(lines[3].starts_with(R"({"id":3,"event":"error","message":)")) << lines[3];
  // Four unreadable lines, each reported on standard error only.
  std::size_t reports = 0;
  for (std::size_t pos = 0; (pos = ran.err.find("corvane-engine: bad request: ", pos)) != std::string::npos; ++pos)
    ++reports;
  EXPECT_EQ(reports, 4u) << ran.err;
}

TEST(EngineRequestLoop, DictationModeListsFiveOperations) {
  auto ran = run_engine({"--dictation"}, "{\"id\":9,\"op\":\"hello\"}\n");
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out,
            R"({"id":9,"event":"hello","engine":"onnx","version":"0.6.2","device":"cpu",)"
            R"("ops":["hello","transcribe","prepare","vad","fetch"]})"
            "\n");
}

TEST(EngineRequestLoop, FetchWithoutModelsFolderFails) {
  auto ran = run_engine({}, "{\"id\":2,\"op\":\"fetch\",\"model_id\":\"silero-vad\"}\n");
  EXPECT_EQ(ran.out, R"({"id":2,"event":"error","message":"no --models-dir was given"})" "\n");
}

TEST(EngineRequestLoop, InputThatIsNotUtf8EndsWithAFailureStatus) {
  auto ran = run_engine({}, "{\"id\":1,\"op\":\"hello\"}\n\xff\xfe\n{\"id\":2,\"op\":\"hello\"}\n");
  EXPECT_NE(ran.status, 0);
  EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), '\n'), 1) << "only the first request is answered";
  EXPECT_NE(ran.err.find("not valid UTF-8"), std::string::npos);
}

TEST(EngineRequestLoop, ARequestLineOverTheLimitIsRefusedAndTheNextOneServed) {
  std::string input = "{\"id\":5,\"op\":\"hello\",\"pad\":\"";
  input.append(qarn_engine_proto::kMaxLineBytes, 'x');
  input += "\"}\n{\"id\":6,\"op\":\"hello\"}\n";
  auto ran = run_engine({}, input);
  EXPECT_EQ(ran.status, 0) << ran.err;
  const std::string refusal = "{\"id\":5,\"event\":\"error\",\"message\":\"bad request: request line longer than " +
                              std::to_string(qarn_engine_proto::kMaxLineBytes) + " bytes\"}\n";
  EXPECT_TRUE(ran.out.starts_with(refusal)) << ran.out.substr(0, 200);
  EXPECT_NE(ran.out.find("{\"id\":6,\"event\":\"hello\""), std::string::npos) << ran.out;
}

TEST(EngineRequestLoop, LostOutputEndsTheProgramQuietly) {
  // The reader of standard output is gone before the first event, and the
  // engine is started with SIGPIPE at its default, as the desktop program
  // leaves it for its children.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);
  const std::string engine = qarn_test::from_test_program(CORVANE_ENGINE_PATH).string();
  pid_t pid = fork();
  if (pid == 0) {
    int in[2];
    if (pipe(in) != 0) _exit(99);
    const char line[] = "{\"id\":1,\"op\":\"hello\"}\n";
    if (write(in[1], line, sizeof line - 1) < 0) _exit(99);
    close(in[1]);
    dup2(in[0], 0);
    dup2(out[1], 1);
    signal(SIGPIPE, SIG_DFL);
    execl(engine.c_str(), engine.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace corvane_engine
