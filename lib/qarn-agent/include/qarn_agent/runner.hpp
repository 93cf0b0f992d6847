// The one interface behind which every way of carrying out a hand-off job
// sits (the built-in brief writer, the API loop, the Claude Code and Codex
// programs), so that the executor starts a run without knowing what runs it,
// and the small types that cross it: why a run could not be carried out at
// all, how a spawned agent program starts the app's own MCP server, the
// bounded tail of a run's output, and the token that asks a run to stop.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qarn_agent/run_outcome.hpp"
#include "qarn_core/settings/agent_profile.hpp"
#include "qarn_engine_proto/breaker.hpp"
#include "qarn_support/result.hpp"

namespace qarn_agent {

// Why a run could not be carried out. Refusals the user fixes in Settings
// (Restricted mode, a refused model, no working folder) are no run errors
// but outcomes with status refused.
class RunError {
 public:
  enum class Kind {
    SetUp,        // the profile or the program does not fit this runner
    Start,        // the agent program could not be started
    Output,       // its input files could not be written or its output read
    BreakerOpen,  // the "agent-cli" crash breaker is open; nothing started
  };

  static RunError set_up(std::string sentence) { return {Kind::SetUp, std::move(sentence)}; }
  static RunError start(std::string sentence) { return {Kind::Start, std::move(sentence)}; }
  static RunError output(std::string sentence) { return {Kind::Output, std::move(sentence)}; }
  static RunError breaker_open(const qarn_engine_proto::BreakerOpen& open) {
    return {Kind::BreakerOpen, std::string(open.message())};
  }

  Kind kind() const { return kind_; }
  // The display text: the sentence, or the breaker's own sentence.
  const std::string& message() const { return sentence_; }

  friend bool operator==(const RunError&, const RunError&) = default;

 private:
  RunError(Kind kind, std::string sentence) : kind_(kind), sentence_(std::move(sentence)) {}

  Kind kind_;
  std::string sentence_;
};

template <class T>
using RunResult = qarn_support::Result<T, RunError>;

// How an agent program starts `corvane mcp`: the desktop program's own
// executable, the data folder the server is to use and the claim of the job
// the agent works on.
struct McpLaunch {
  std::filesystem::path program;
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::string> claim;

  // A copy that presents `claim` (an earlier claim is replaced).
  McpLaunch with_claim(std::string claim_token) const;

  // The arguments after the program path: "mcp", "--agent" and the name,
  // then "--data-dir" and the folder and "--claim" and the token when set.
  std::vector<std::string> args(std::string_view agent_name) const;
};

// The largest tail every runner keeps, in bytes.
inline constexpr std::size_t kTailLimit = 4096;

// The last output lines of a run, each ending in a line feed, at most
// `limit` bytes; the oldest kept line may have lost its beginning, never
// part of a character.
struct Tail {
  std::string text;
  std::size_t limit = kTailLimit;

  // Appends the line without its trailing carriage returns and line feeds,
  // then one line feed, and drops the oldest bytes beyond the limit.
  void push_line(std::string_view line);
};

// Asks a run to end. Cancelling a token cancels its children too; a child
// made from a cancelled token starts cancelled. Copies share one state.
class CancelToken {
 public:
  CancelToken();

  CancelToken child() const;
  void cancel() const;
  bool is_cancelled() const;
  // Runs `callback` once, on the cancelling thread, when the token is
  // cancelled; at once when it already is.
  void on_cancel(std::function<void()> callback) const;

 private:
  struct State;
  explicit CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// One way of running an agent. Runners are shared and keep nothing between
// runs; `run` may be started from any thread and its coroutine may move
// between threads. Arguments are taken by value so that the coroutine owns
// them.
class AgentRunner {
 public:
  virtual ~AgentRunner() = default;

  // Runs the job's agent with `prompt`; the launch carries the job's claim.
  // Cancelling `cancel` asks the runner to end with status cancelled.
  virtual boost::asio::awaitable<RunResult<RunOutcome>> run(qarn_core::agent_profile::AgentProfile profile,
                                                            std::string prompt, McpLaunch launch,
                                                            CancelToken cancel) = 0;
};

using SharedRunner = std::shared_ptr<AgentRunner>;

}  // namespace qarn_agent
