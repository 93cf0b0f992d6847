#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "qarn_mcp/instructions.hpp"
#include "qarn_mcp/server/server.hpp"
#include "qarn_mcp/store/store.hpp"
#include "server/messages.hpp"
#include "server/workers.hpp"

namespace qarn_mcp::server {
namespace {

using nlohmann::json;

// A store whose one use is to hold a tool call until the test lets it go.
class HoldingStore final : public store::McpStore {
 public:
  void hold() const {
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void wait_until_held(int calls) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ >= calls; });
  }
  void release() const {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int held_ = 0;
  mutable bool released_ = false;
};

std::vector<tools::ToolDef> server_test_defs() {
  return {
      {"echo", "Answers with its arguments.", {{"type", "object"}}, tools::ToolEffect::ReadOnly},
      {"refuse", "Always refuses.", "not a schema", tools::ToolEffect::Write},
      {"hold", "Waits for the test.", {{"type", "object"}}, tools::ToolEffect::IdempotentWrite},
  };
}

tools::Result<> server_test_call(const store::McpStore& store, std::string_view agent, std::string_view name,
                                 const json& arguments) {
  if (name == "echo")
    return json{{"zeta", 1}, {"agent", agent}, {"nested", {{"b", 2}, {"a", json::array({{{"y", 1}, {"x", 2}}})}}},
                {"arguments", arguments}};
  if (name == "refuse") return std::unexpected(tools::ToolError(store::StoreError::invalid("That cannot be done.")));
  if (name == "hold") {
    static_cast<const HoldingStore&>(store).hold();
    return json{{"held", true}};
  }
  if (name == "crash") throw std::runtime_error("boom");
  if (name == "latin1") return json{{"name", "Caf\xe9"}};
  return std::unexpected(tools::unknown(name));
}

// The server on two pipes, served on its own run time by a thread of the test.
class ServerTestConnection {
 public:
  ServerTestConnection() {
    if (::pipe(to_server_) != 0 || ::pipe(from_server_) != 0) throw std::runtime_error("no pipes");
    auto server = McpServer::create(store_, "claude", server_test_defs(), server_test_call);
    ended_ = outcome_.get_future();
    thread_ = std::thread([this, server] {
      auto workers = Workers::start();
      if (!workers) throw std::runtime_error(workers.error());
      auto served = workers->run(serve(server, to_server_[0], from_server_[1]));
      // The server's own copy is closed; this one lets the test read to the end.
      ::close(from_server_[1]);
      outcome_.set_value(std::move(served));
    });
  }
  ~ServerTestConnection() {
    close_input();
    store_->release();
    if (thread_.joinable()) thread_.join();
    ::close(to_server_[0]);
    if (from_server_[0] >= 0) ::close(from_server_[0]);
  }

  const HoldingStore& store() const { return *store_; }

  void send_line(std::string line) {
    line += "\n";
    ASSERT_EQ(::write(to_server_[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  void send(const json& message) { send_line(message.dump()); }
  void request(int id, const std::string& method, json params = nullptr) {
    json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) message["params"] = std::move(params);
    send(message);
  }
  void initialize(const std::string& version = "2025-06-18") {
    request(0, "initialize", {{"protocolVersion", version}, {"capabilities", json::object()},
                              {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
  }

  // Initialises the connection and takes the server's answer.
  void start() {
    initialize();
    next();
  }

  // The next line the server wrote, none at the end of its output. A server
  // that says nothing for a minute has hung: that fails the test.
  std::optional<std::string> next_line() {
    for (;;) {
      if (auto end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      pollfd ready{from_server_[0], POLLIN, 0};
      if (::poll(&ready, 1, 60'000) != 1) throw std::runtime_error("the server said nothing");
      char chunk[4096];
      const ssize_t got = ::read(from_server_[0], chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      pending_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  json next() {
    auto line = next_line();
    if (!line) throw std::runtime_error("the server's output ended");
    return json::parse(*line);
  }
  json answer_to(int id, const std::string& method, json params = nullptr) {
    request(id, method, std::move(params));
    json answer = next();
    EXPECT_EQ(answer.at("id"), id);
    EXPECT_EQ(answer.at("jsonrpc"), "2.0");
    return answer;
  }

  int input() const { return to_server_[1]; }
  void close_input() {
    if (to_server_[1] >= 0) ::close(std::exchange(to_server_[1], -1));
  }
  void close_output_reader() { ::close(std::exchange(from_server_[0], -1)); }

  // Waits until serving has ended by itself; a server still serving after a
  // minute has hung, which fails the test.
  qarn_support::Result<void, ServeError> ended() {
    if (ended_.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
      throw std::runtime_error("the server did not end");
    thread_.join();
    return ended_.get();
  }
  // Closes the input and waits until serving has ended.
  qarn_support::Result<void, ServeError> finish() {
    close_input();
    return ended();
  }

 private:
  std::shared_ptr<HoldingStore> store_ = std::make_shared<HoldingStore>();
  int to_server_[2] = {-1, -1};
  int from_server_[2] = {-1, -1};
  std::string pending_;
  std::promise<qarn_support::Result<void, ServeError>> outcome_;
  std::future<qarn_support::Result<void, ServeError>> ended_;
  std::thread thread_;
};

TEST(McpServe, TheConnectionStartsOnlyWithAnInitializeRequest) {
  {
    ServerTestConnection connection;
    auto outcome = connection.finish();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message,
              "The MCP connection could not start: the input ended before the initialize request.");
    EXPECT_EQ(connection.next_line(), std::nullopt);
  }
  {
    ServerTestConnection connection;
    connection.request(1, "ping");
    auto outcome = connection.finish();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message,
              "The MCP connection could not start: the first message was not an initialize request.");
  }
  {
    ServerTestConnection connection;
    connection.request(1, "initialize", {{"capabilities", json::object()}});
    EXPECT_EQ(connection.next().at("error"),
              json({{"code", -32602}, {"message", "initialize needs the client's protocolVersion."}}));
    auto outcome = connection.finish();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "The MCP connection could not start: the initialize request was not valid.");
  }
}

TEST(McpServe, InitializeAgreesOnTheClientsVersionOrOffersTheNewest) {
  const struct {
    std::string asked;
    std::string agreed;
  } cases[] = {
      {"2024-11-05", "2024-11-05"}, {"2025-06-18", "2025-06-18"}, {"2025-11-25", "2025-11-25"},
      {"2026-07-28", "2026-07-28"}, {"2024-10-07", "2026-07-28"}, {"soon", "2026-07-28"},
  };
  for (const auto& c : cases) {
    ServerTestConnection connection;
    connection.initialize(c.asked);
    json answer = connection.next();
    EXPECT_EQ(answer.at("id"), 0);
    const json result = answer.at("result");
    EXPECT_EQ(result.at("protocolVersion"), c.agreed);
    EXPECT_EQ(result.at("capabilities"),
              json({{"tools", json::object()}, {"prompts", json::object()}, {"resources", json::object()}}));
    EXPECT_EQ(result.at("serverInfo"), json({{"name", "corvane"}, {"version", "0.6.2"}}));
    EXPECT_EQ(result.at("instructions"), std::string(kOverview) + " " + std::string(kIdentityRule));
    // Initialisation, then the end of the input: a normal end.
    EXPECT_TRUE(connection.finish());
  }
}

TEST(McpServe, ProtocolRequestsGetTheUsualAnswers) {
  ServerTestConnection connection;
  connection.start();
  connection.send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});

  EXPECT_EQ(connection.answer_to(1, "ping").at("result"), json::object());
  for (const std::string method : {"logging/setLevel", "resources/subscribe", "resources/unsubscribe", "tasks/get",
                                   "tasks/cancel", "tasks/update", "made/up"}) {
    EXPECT_EQ(connection.answer_to(2, method, {{"level", "debug"}}).at("error"),
              json({{"code", -32601}, {"message", method}}));
  }
  // The meeting resource: its template, and the store's refusal or an
  // address that names no meeting as resource errors.
  EXPECT_EQ(connection.answer_to(5, "resources/templates/list").at("result").at("resourceTemplates").at(0).at(
                "uriTemplate"),
            "orvek://meeting/{meeting_id}");
  EXPECT_EQ(connection.answer_to(6, "resources/list").at("error"),
            json({{"code", -32603}, {"message", "This store cannot do that."}}));
  EXPECT_EQ(connection.answer_to(7, "resources/read", {{"uri", "orvek://meeting/"}}).at("error").at("code"), -32002);
  EXPECT_EQ(connection.answer_to(8, "resources/read", json::object()).at("error"),
            json({{"code", -32602}, {"message", "resources/read needs the uri of a resource."}}));
  EXPECT_EQ(connection.answer_to(3, "completion/complete").at("result"),
            json({{"completion", {{"values", json::array()}}}}));
  json discovered = connection.answer_to(4, "server/discover").at("result");
  EXPECT_EQ(discovered.at("supportedVersions"),
            json({"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"}));
  EXPECT_EQ(discovered.at("serverInfo").at("name"), "corvane");

  // Lines that are no request are answered as JSON-RPC says, and serving goes on.
  connection.send_line("{not json");
  EXPECT_EQ(connection.next(), json({{"jsonrpc", "2.0"}, {"id", nullptr},
                                     {"error", {{"code", -32700}, {"message", "Parse error"}}}}));
  connection.send_line(R"([{"jsonrpc":"2.0","id":5,"method":"ping"}])");
  EXPECT_EQ(connection.next().at("error").at("code"), -32600);
  connection.send_line(R"({"jsonrpc":"2.0","id":"six"})");
  EXPECT_EQ(connection.next().at("id"), "six");
  // Answers to requests of ours and notifications get nothing.
  connection.send_line(R"({"jsonrpc":"2.0","id":9,"result":{}})");
  connection.send_line(R"({"jsonrpc":"2.0","method":"notifications/whatever"})");
  connection.send_line("");
  EXPECT_EQ(connection.answer_to(7, "ping").at("result"), json::object());
  EXPECT_TRUE(connection.finish());
}

TEST(McpServe, ToolsAreListedInOrderWithHintsFromTheirEffect) {
  ServerTestConnection connection;
  connection.start();
  json listed = connection.answer_to(1, "tools/list", {{"cursor", "ignored"}}).at("result");
  EXPECT_FALSE(listed.contains("nextCursor"));
  const json& tools = listed.at("tools");
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools.at(0), json({{"name", "echo"},
                               {"description", "Answers with its arguments."},
                               {"inputSchema", {{"type", "object"}}},
                               {"annotations", {{"readOnlyHint", true}, {"openWorldHint", false}}}}));
  EXPECT_EQ(tools.at(1).at("inputSchema"), json::object());
  EXPECT_EQ(tools.at(1).at("annotations"), json({{"readOnlyHint", false}, {"destructiveHint", false},
                                                {"idempotentHint", false}, {"openWorldHint", false}}));
  EXPECT_EQ(tools.at(2).at("annotations").at("idempotentHint"), true);
  EXPECT_EQ(connection.answer_to(2, "tools/list").at("result"), listed);
  EXPECT_TRUE(connection.finish());
}

TEST(McpServe, ToolResultsArePrettySortedTextAndToolFailuresAreFlaggedResults) {
  ServerTestConnection connection;
  connection.start();

  json echoed = connection.answer_to(1, "tools/call", {{"name", "echo"}, {"arguments", {{"b", 1}, {"a", 2}}}});
  EXPECT_EQ(echoed.at("result"),
            json({{"content", {{{"type", "text"},
                                {"text", "{\n"
                                         "  \"agent\": \"claude\",\n"
                                         "  \"arguments\": {\n"
                                         "    \"a\": 2,\n"
                                         "    \"b\": 1\n"
                                         "  },\n"
                                         "  \"nested\": {\n"
                                         "    \"a\": [\n"
                                         "      {\n"
                                         "        \"x\": 2,\n"
                                         "        \"y\": 1\n"
                                         "      }\n"
                                         "    ],\n"
                                         "    \"b\": 2\n"
                                         "  },\n"
                                         "  \"zeta\": 1\n"
                                         "}"}}}},
                  {"isError", false}}));
  // No arguments reach the tool as null.
  json bare = connection.answer_to(2, "tools/call", {{"name", "echo"}}).at("result");
  EXPECT_NE(bare.at("content").at(0).at("text").get<std::string>().find("\"arguments\": null"), std::string::npos);

  EXPECT_EQ(connection.answer_to(3, "tools/call", {{"name", "refuse"}}).at("result"),
            json({{"content", {{{"type", "text"}, {"text", "That cannot be done."}}}}, {"isError", true}}));

  json unknown = connection.answer_to(4, "tools/call", {{"name", "List_meetings"}}).at("error");
  EXPECT_EQ(unknown.at("code"), -32602);
  EXPECT_TRUE(unknown.at("message").get<std::string>().starts_with(
      "There is no tool named List_meetings. The tools are: list_meetings, search_meetings,"));

  EXPECT_EQ(connection.answer_to(5, "tools/call", {{"name", "crash"}}).at("error"),
            json({{"code", -32603}, {"message", "The tool call stopped: boom."}}));
  EXPECT_EQ(connection.answer_to(6, "tools/call", {{"arguments", json::object()}}).at("error").at("code"), -32602);
  // Arguments that are no object are the tool layer's to refuse, by the tool's name.
  json listed = connection.answer_to(7, "tools/call", {{"name", "echo"}, {"arguments", json::array()}}).at("result");
  EXPECT_EQ(json::parse(listed.at("content").at(0).at("text").get<std::string>()).at("arguments"), json::array());

  // A text that is not UTF-8 cannot be written as it is; the answer still comes.
  json latin1 = connection.answer_to(8, "tools/call", {{"name", "latin1"}}).at("result");
  EXPECT_EQ(latin1.at("content").at(0).at("text"), "{\"name\":\"Caf\xef\xbf\xbd\"}");
  EXPECT_EQ(latin1.at("isError"), false);
  EXPECT_TRUE(connection.finish());
}

TEST(McpServe, RequestsOverlapAndTheEndWaitsForCallsStillRunning) {
  ServerTestConnection connection;
  connection.start();
  connection.request(1, "tools/call", {{"name", "hold"}});
  connection.store().wait_until_held(1);
  // The held call keeps its worker on the blocking pool, not the connection.
  EXPECT_EQ(connection.answer_to(2, "ping").at("result"), json::object());

  connection.close_input();
  connection.store().release();
  json held = connection.next();
  EXPECT_EQ(held.at("id"), 1);
  EXPECT_EQ(held.at("result").at("isError"), false);
  EXPECT_TRUE(connection.finish());
  EXPECT_EQ(connection.next_line(), std::nullopt);
}

TEST(McpServe, ACancelledRequestGetsNoAnswer) {
  ServerTestConnection connection;
  connection.start();
  connection.request(7, "tools/call", {{"name", "hold"}});
  connection.store().wait_until_held(1);
  connection.send({{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 7}}}});
  // Lines are taken in order: once the ping is answered, the cancel is known.
  EXPECT_EQ(connection.answer_to(8, "ping").at("result"), json::object());
  connection.store().release();
  EXPECT_TRUE(connection.finish());
  EXPECT_EQ(connection.next_line(), std::nullopt);
}

TEST(McpServe, AnAgentThatStopsReadingEndsServingNormally) {
  std::signal(SIGPIPE, SIG_IGN);
  ServerTestConnection connection;
  connection.start();
  connection.close_output_reader();
  connection.request(1, "ping");
  // The input stays open: the failed write alone ends serving.
  EXPECT_TRUE(connection.ended());
}

TEST(McpServe, AKeyWrittenTwiceInToolArgumentsRefusesTheCallBeforeItRuns) {
  ServerTestConnection connection;
  connection.start();
  connection.send_line(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"a":1,"b":{"x":1,"x":2}}}})");
  EXPECT_EQ(connection.next().at("result"),
            json({{"content", json::array({{{"type", "text"},
                                            {"text", "The arguments for echo are not valid: duplicate field `x`."}}})},
                  {"isError", true}}));
  // A key repeated outside the arguments is no argument problem; an unknown
  // tool stays unknown.
  connection.send_line(
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","name":"echo","arguments":{"a":1}}})");
  EXPECT_EQ(connection.next().at("result").at("isError"), false);
  connection.send_line(
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"nope","arguments":{"a":1,"a":1}}})");
  EXPECT_EQ(connection.next().at("error").at("code"), -32602);
}

TEST(McpServe, PromptsAreListedAndBuiltOrRefusedAsInvalidParams) {
  ServerTestConnection connection;
  connection.start();
  json listed = connection.answer_to(1, "prompts/list").at("result").at("prompts");
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed.at(2).at("name"), "prep_for_meeting_with");

  json got = connection.answer_to(2, "prompts/get", {{"name", "handle_handoffs"}, {"arguments", {{"agent", "Codex"}}}});
  EXPECT_EQ(got.at("result").at("messages").at(0).at("role"), "user");
  EXPECT_TRUE(got.at("result").at("messages").at(0).at("content").at("text").get<std::string>().starts_with(
      "Work through the hand-offs waiting for \"Codex\".\n"));

  const struct {
    json params;
    std::string message;
  } refusals[] = {
      {{{"name", "handle_handoffs"}, {"arguments", {{"since", "2026-10-27"}}}},
       "handle_handoffs takes agent, not since."},
      {{{"name", "catch_up"}, {"arguments", json::array()}}, "The arguments of prompts/get must be a JSON object."},
      {json::object(), "prompts/get needs the name of a prompt."},
  };
  int id = 3;
  for (const auto& r : refusals)
    EXPECT_EQ(connection.answer_to(id++, "prompts/get", r.params).at("error"),
              json({{"code", -32602}, {"message", r.message}}));
}

// `levels` arrays, one inside the other.
std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string echo_line(const std::string& id, const std::string& argument) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":"echo","arguments":{"a":)" +
         argument + "}}}";
}

TEST(McpServe, AMessageNestedTooDeepIsRefusedAndServingGoesOn) {
  const json too_deep = {{"code", -32600}, {"message", "Invalid Request: the message nests deeper than 64 levels"}};
  // The message, its params and the arguments are three levels.
  const struct {
    std::string line;
    json id;
    bool refused;
  } cases[] = {
      {echo_line("1", nested_arrays(61)), 1, false},
      {echo_line("2", nested_arrays(62)), 2, true},
      {echo_line(R"("deep")", nested_arrays(100'000)), "deep", true},
      {echo_line("4", R"({"b":)" + nested_arrays(70) + "}"), 4, true},
      // Brackets inside a text, after an escaped quote too, are no nesting.
      {echo_line("5", '"' + std::string(1000, '[') + R"(\"[[[)" + std::string(1000, '{') + '"'), 5, false},
      // Nothing before the deep part names the request.
      {R"({"params":)" + nested_arrays(100'000) + R"(,"jsonrpc":"2.0","id":6,"method":"ping"})", nullptr, true},
  };
  ServerTestConnection connection;
  connection.start();
  for (const auto& c : cases) {
    connection.send_line(c.line);
    const json answer = connection.next();
    EXPECT_EQ(answer.at("id"), c.id) << c.line.substr(0, 80);
    if (c.refused)
      EXPECT_EQ(answer.at("error"), too_deep) << c.line.substr(0, 80);
    else
      EXPECT_EQ(answer.at("result").at("isError"), false) << c.line.substr(0, 80);
  }
  EXPECT_EQ(connection.answer_to(7, "ping").at("result"), json::object());
  EXPECT_TRUE(connection.finish());
}

TEST(McpServe, ALineLongerThanTheCapIsRefusedUnreadAndServingGoesOn) {
  const json too_long = {{"code", -32600}, {"message", "Invalid Request: the line is longer than 67108864 bytes"}};
  // A ping whose params pad the line to `size` bytes.
  auto ping_of_size = [](int id, std::size_t size) {
    const std::string head = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping","params":{"pad":")";
    const std::string tail = R"("}})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  ServerTestConnection connection;
  connection.start();
  connection.send_line(ping_of_size(1, kMaxLineBytes));
  EXPECT_EQ(connection.next(), json({{"jsonrpc", "2.0"}, {"id", 1}, {"result", json::object()}}));
  // Just over the cap, and far over it so that most of the line is dropped
  // unread; the line after each is read as usual.
  for (const std::size_t size : {kMaxLineBytes + 1, kMaxLineBytes + 5 * 1024 * 1024}) {
    connection.send_line(ping_of_size(2, size));
    EXPECT_EQ(connection.next(), json({{"jsonrpc", "2.0"}, {"id", 2}, {"error", too_long}}));
    EXPECT_EQ(connection.answer_to(3, "ping").at("result"), json::object());
  }
  // The last line of the input, without a line break.
  const std::string last = ping_of_size(4, kMaxLineBytes + 100);
  ASSERT_EQ(::write(connection.input(), last.data(), last.size()), static_cast<ssize_t>(last.size()));
  EXPECT_EQ(connection.next().at("id"), 4);
  EXPECT_TRUE(connection.finish());
}

}  // namespace
}  // namespace qarn_mcp::server
