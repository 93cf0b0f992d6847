#include "qarn_agent/loop_api/api_loop_runner.hpp"

#include <fmt/format.h>

#include "qarn_agent/loop_api/conversation_start.hpp"
#include "qarn_agent/loop_api/loop_end.hpp"
#include "qarn_agent/loop_api/profile_transport.hpp"
#include "qarn_agent/profile.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_support/race_operators.hpp"
#include "qarn_support/text.hpp"
#include "run_waits.hpp"

namespace qarn_agent::loop_api {
namespace {

namespace asio = boost::asio;
using qarn_core::agent_profile::AgentProfile;

// Room for a model's answer on each turn.
constexpr std::uint32_t kLoopReplyTokens = 8192;

RunOutcome loop_outcome(RunStatus status, std::string log) {
  RunOutcome outcome;
  outcome.status = status;
  outcome.log_tail = std::move(log);
  return outcome;
}

// The model reads what went wrong and may try the call again.
ToolResult tool_answer(const std::string& call_id, ToolCallResult done) {
  if (!done) return ToolResult{call_id, "The tool stopped unexpectedly.", true};
  if (!*done) return ToolResult{call_id, done->error().message(), true};
  return ToolResult{call_id, (*done)->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), false};
}

}  // namespace

RunError run_error_from(const ChatError& error) {
  switch (error.kind()) {
    case ChatError::Kind::Request:
      return RunError::set_up(error.message());
    case ChatError::Kind::Api:
      return RunError::start(error.message());
    case ChatError::Kind::Reply:
      break;
  }
  return RunError::output(error.message());
}

ApiLoopRunner::ApiLoopRunner(std::filesystem::path data_dir, std::shared_ptr<const qarn_mcp::store::McpStore> store)
    : source_{TransportSource::Keys{std::move(data_dir)}}, store_(std::move(store)) {}

ApiLoopRunner& ApiLoopRunner::with_transport(SharedTransport transport) {
  source_.from = TransportSource::Fixed{std::move(transport)};
  return *this;
}

ApiLoopRunner& ApiLoopRunner::with_time_limit(std::chrono::milliseconds limit) {
  time_limit_ = limit;
  return *this;
}

ApiLoopRunner& ApiLoopRunner::with_max_turns(std::uint64_t turns) {
  max_turns_ = turns;
  return *this;
}

ChatResult<SharedTransport> ApiLoopRunner::transport_for(const AgentProfile& profile) const {
  if (const auto* fixed = std::get_if<TransportSource::Fixed>(&source_.from)) return fixed->transport;
  return transport_for_profile(profile, std::get<TransportSource::Keys>(source_.from).data_dir);
}

asio::awaitable<ToolCallResult> ApiLoopRunner::call_tool(std::string agent, std::string tool,
                                                         nlohmann::json arguments) const {
  // The tools block on the library database.
  auto work = [store = store_, agent = std::move(agent), tool = std::move(tool), arguments = std::move(arguments)] {
    return qarn_mcp::tools::call(*store, agent, tool, arguments);
  };
  co_return co_await qarn_support::blocking(std::move(work));
}

asio::awaitable<RunResult<RunOutcome>> ApiLoopRunner::run(AgentProfile profile, std::string prompt,
                                                          McpLaunch /*launch*/, CancelToken cancel) {
  using namespace qarn_support::race_operators;
  if (profile::is_cli_engine(profile.engine)) co_return std::unexpected(run_error_from(not_api(profile)));
  auto model = model_for(profile);
  if (!model) co_return std::unexpected(run_error_from(model.error()));
  // Refused before the key is read or anything is sent.
  if (profile::is_zever(*model))
    co_return loop_outcome(RunStatus::Refused, profile::zever_message(profile.name, *model));
  auto transport = transport_for(profile);
  if (!transport) co_return std::unexpected(run_error_from(transport.error()));

  Tail log{.limit = kTailLimit};
  ChatRequest request;
  request.model = *model;
  request.messages.emplace_back(UserMessage{std::move(prompt)});
  request.tools = tool_specs();
  request.system = system_prompt(profile);
  request.max_tokens = kLoopReplyTokens;
  const auto deadline = std::chrono::steady_clock::now() + time_limit_;

  // The whole conversation goes with every turn; the provider keeps none.
  LoopEnd end = loop_end::OutOfTurns{};
  for (std::uint64_t turn = 0; turn < max_turns_; ++turn) {
    // The first of the answer, the cancellation and the deadline decides; a
    // call still in flight is dropped, which stops its transfer.
    auto asking = (*transport)->send(request);
    auto cancelled = run_waits::until_cancelled(cancel);
    auto too_late = run_waits::until(deadline);
    auto race = std::move(asking) || std::move(cancelled) || std::move(too_late);
    auto first = co_await std::move(race);
    if (first.index() == 1) {
      end = loop_end::Cancelled{};
      break;
    }
    if (first.index() == 2) {
      end = loop_end::TimedOut{};
      break;
    }
    auto reply = std::move(std::get<0>(first));
    if (!reply) {
      end = loop_end::Failed{std::move(reply).error()};
      break;
    }
    if (reply->text && !qarn_support::trim(*reply->text).empty()) log.push_line(*reply->text);
    request.messages.emplace_back(AssistantMessage{reply->text, reply->tool_calls});
    if (reply->tool_calls.empty()) {
      if (std::holds_alternative<EndTurn>(reply->stop))
        end = loop_end::Finished{};
      else
        end = loop_end::Stopped{reply->stop};
      break;
    }

    // One tool at a time, in the model's order: a later call may depend on
    // what an earlier one changed. Cancellation and the deadline are left to
    // the next model call, so a batch is never cut half-way.
    ToolResultsMessage answers;
    for (const auto& call : reply->tool_calls) {
      auto calling = call_tool(profile.name, call.name, call.input);
      auto done = co_await std::move(calling);
      answers.results.push_back(tool_answer(call.id, std::move(done)));
      log.push_line(fmt::format("tool {} {}", call.name, answers.results.back().is_error ? "failed" : "ok"));
    }
    request.messages.emplace_back(std::move(answers));
  }

  if (auto line = end_line(end, max_turns_)) log.push_line(*line);
  co_return loop_outcome(end_status(end), std::move(log.text));
}

}  // namespace qarn_agent::loop_api
