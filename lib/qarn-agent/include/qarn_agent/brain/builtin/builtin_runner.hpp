// The built-in agent's run of a hand-off job: instead of starting an agent
// program, it writes the meeting's brief inside the app and reports one line
// of outcome.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "qarn_agent/runner.hpp"
#include "qarn_agent/loop_api/chat.hpp"
#include "qarn_core/settings/settings.hpp"

namespace qarn_core {
class Db;
}
namespace qarn_core::pipeline::select {
class GpuProbe;
}
namespace qarn_mcp::store {
class McpStore;
}

namespace qarn_agent::brain::builtin {

inline constexpr std::chrono::seconds kSummaryTimeLimit{1800};

class BuiltinRunner final : public AgentRunner {
 public:
  BuiltinRunner(std::shared_ptr<qarn_core::Db> db, std::filesystem::path data_dir,
                std::shared_ptr<const qarn_mcp::store::McpStore> store, std::string meeting_id,
                qarn_core::settings::Settings settings);

  // The executor's own probe in place of the system one.
  BuiltinRunner& with_gpu_probe(std::shared_ptr<qarn_core::pipeline::select::GpuProbe> probe);
  // A transport in place of the AI source's provider transport.
  BuiltinRunner& with_transport(loop_api::SharedTransport transport);
  BuiltinRunner& with_time_limit(std::chrono::milliseconds limit);

  // The prompt and the launch are not used: the brief is written here.
  boost::asio::awaitable<RunResult<RunOutcome>> run(qarn_core::agent_profile::AgentProfile profile,
                                                    std::string prompt, McpLaunch launch,
                                                    CancelToken cancel) override;

 private:
  std::shared_ptr<qarn_core::Db> db_;
  std::filesystem::path data_dir_;
  std::shared_ptr<const qarn_mcp::store::McpStore> store_;
  std::string meeting_id_;
  qarn_core::settings::Settings settings_;
  std::chrono::milliseconds time_limit_ = kSummaryTimeLimit;
  std::shared_ptr<qarn_core::pipeline::select::GpuProbe> probe_;
  loop_api::SharedTransport transport_;
};

}  // namespace qarn_agent::brain::builtin
