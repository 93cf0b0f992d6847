// The agent check: one short question, "Reply with OK", put to a profile's
// agent the way a hand-off would reach it (the same program, model, effort,
// extra arguments and working folder, or the same API transport), and one
// record that says whether it answered. It touches no job, files nothing and
// records no agent run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qarn_agent/runner.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_engine_proto/breaker.hpp"

namespace qarn_agent::handoff {

inline constexpr std::string_view kCheckQuestion = "Reply with OK";
inline constexpr std::chrono::seconds kCheckLimit{120};
inline constexpr std::uint32_t kCheckReplyTokens = 32;
// The most characters of the agent's output a failure quotes.
inline constexpr std::size_t kCheckQuoted = 400;

struct AgentCheck {
  bool ok = false;
  std::string status;  // a run status word
  std::string message;

  // "ok", "status", "message", in this order.
  std::string to_json() const;
  friend bool operator==(const AgentCheck&, const AgentCheck&) = default;
};

// The record of a check that ended so, for the profile named `name`.
AgentCheck check_result(std::string_view name, const RunResult<RunOutcome>& ended);

// Asks the profile's agent. Never fails: every problem is a status and a
// sentence.
boost::asio::awaitable<AgentCheck> check_agent(std::filesystem::path data_dir,
                                               qarn_core::agent_profile::AgentProfile profile,
                                               qarn_core::settings::Settings settings,
                                               std::shared_ptr<qarn_engine_proto::Breaker> breaker);

}  // namespace qarn_agent::handoff
