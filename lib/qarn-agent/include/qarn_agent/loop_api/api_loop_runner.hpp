// The runner of hand-off jobs for assistant profiles that talk to a model
// provider's API (or a local model server) instead of starting an agent
// program: the model is offered the app's MCP tools, every tool call it asks
// for runs here against the job's agent store, and the results go back to
// it until it stops, the turns run out, the run is cancelled or its time is
// up. The hand-off executor makes one per job.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "qarn_agent/loop_api/chat.hpp"
#include "qarn_agent/runner.hpp"
#include "qarn_mcp/tools/tools.hpp"
#include "qarn_support/blocking.hpp"

namespace qarn_mcp::store {
class McpStore;
}

namespace qarn_agent::loop_api {

// The bounds the hand-off executor gives every run.
inline constexpr std::chrono::seconds kLoopTimeLimit{1800};
inline constexpr std::uint64_t kLoopMaxTurns = 30;

// Where a run's transport comes from.
struct TransportSource {
  // Made for each run from the profile, with its API key read from the
  // secrets store of this data folder.
  struct Keys {
    std::filesystem::path data_dir;
  };
  // This one transport, whatever the profile says.
  struct Fixed {
    SharedTransport transport;
  };
  std::variant<Keys, Fixed> from;
};

// A model call's failure as the run error in the same position: a request
// that could not be made is a set-up error, a provider's refusal a start
// error, an unusable answer an output error.
RunError run_error_from(const ChatError& error);

// What one tool call gave: the tool's JSON value or its refusal, or, when
// the blocking task itself failed, why.
using ToolCallResult = qarn_support::Result<qarn_mcp::tools::Result<>, qarn_support::BlockingFailure>;

class ApiLoopRunner final : public AgentRunner {
 public:
  // Transports come from the profiles, with keys from `data_dir`; tools act
  // on `store`, made for the job with its claim.
  ApiLoopRunner(std::filesystem::path data_dir, std::shared_ptr<const qarn_mcp::store::McpStore> store);

  // This transport for every run in place of the profile's provider.
  ApiLoopRunner& with_transport(SharedTransport transport);
  ApiLoopRunner& with_time_limit(std::chrono::milliseconds limit);
  ApiLoopRunner& with_max_turns(std::uint64_t turns);

  // The launch is not used: tools run in this process.
  boost::asio::awaitable<RunResult<RunOutcome>> run(qarn_core::agent_profile::AgentProfile profile,
                                                    std::string prompt, McpLaunch launch,
                                                    CancelToken cancel) override;

  // The fixed transport, or the profile's own with its saved key.
  ChatResult<SharedTransport> transport_for(const qarn_core::agent_profile::AgentProfile& profile) const;

  // Runs one tool on the blocking-work pool as `agent`.
  boost::asio::awaitable<ToolCallResult> call_tool(std::string agent, std::string tool,
                                                   nlohmann::json arguments) const;

 private:
  TransportSource source_;
  std::shared_ptr<const qarn_mcp::store::McpStore> store_;
  std::chrono::milliseconds time_limit_ = kLoopTimeLimit;
  std::uint64_t max_turns_ = kLoopMaxTurns;
};

}  // namespace qarn_agent::loop_api
