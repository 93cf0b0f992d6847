#include "qarn_agent/handoff/check.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "qarn_agent/cli_claude.hpp"
#include "qarn_agent/cli_codex.hpp"
#include "qarn_agent/loop_api/api_loop_runner.hpp"
#include "qarn_agent/loop_api/profile_transport.hpp"
#include "qarn_agent/profile.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_support/blocking.hpp"
#include "qarn_support/race_operators.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::handoff {
namespace {

namespace asio = boost::asio;
using qarn_core::agent_profile::AgentProfile;

// The last `count` characters of UTF-8 text, never half a character.
std::string_view last_chars(std::string_view text, std::size_t count) {
  std::size_t at = text.size();
  std::size_t kept = 0;
  while (at > 0 && kept < count) {
    --at;
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) ++kept;
  }
  return text.substr(at);
}

RunOutcome check_ended(RunStatus status, std::string output = {}) {
  RunOutcome outcome;
  outcome.status = status;
  outcome.log_tail = std::move(output);
  return outcome;
}

asio::awaitable<void> check_time_out() {
  asio::steady_timer timer(co_await asio::this_coro::executor, kCheckLimit);
  boost::system::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

// What an API check needs before it asks: the model and the transport.
struct ApiAsk {
  std::string model;
  loop_api::SharedTransport transport;
};

// Builds the API loop as a run would (over a store on the library) and
// picks the model and its transport; a refusal comes back as the check's
// outcome.
RunResult<std::variant<ApiAsk, RunOutcome>> prepare_api_check(const std::filesystem::path& data_dir,
                                                              const AgentProfile& profile) {
  using Prepared = std::variant<ApiAsk, RunOutcome>;
  auto opened = qarn_core::Db::open(data_dir / qarn_core::paths::kDatabaseFile);
  if (!opened)
    return std::unexpected(
        RunError::set_up(fmt::format("The meeting database could not be opened: {}.", opened.error().message())));
  auto store = std::make_shared<qarn_mcp::store::CoreStore>(std::make_shared<qarn_core::Db>(std::move(*opened)),
                                                            data_dir);
  loop_api::ApiLoopRunner runner(data_dir, std::move(store));
  runner.with_time_limit(kCheckLimit);
  auto model = loop_api::model_for(profile);
  if (!model) return std::unexpected(RunError::set_up(model.error().message()));
  if (profile::is_zever(*model))
    return Prepared(check_ended(RunStatus::Refused, profile::zever_message(profile.name, *model)));
  auto transport = runner.transport_for(profile);
  if (!transport) return std::unexpected(RunError::set_up(transport.error().message()));
  return Prepared(ApiAsk{std::move(*model), std::move(*transport)});
}

asio::awaitable<RunResult<RunOutcome>> check_api(std::filesystem::path data_dir, AgentProfile profile) {
  using namespace qarn_support::race_operators;
  // The library and the secrets store are read on the blocking pool.
  auto prepare = [data_dir, profile] { return prepare_api_check(data_dir, profile); };
  auto prepared = co_await qarn_support::blocking(std::move(prepare));
  if (!prepared) co_return std::unexpected(RunError::set_up(prepared.error().what));
  if (!*prepared) co_return std::unexpected(prepared->error());
  if (auto* refused = std::get_if<RunOutcome>(&**prepared)) co_return std::move(*refused);
  ApiAsk ask = std::get<ApiAsk>(std::move(**prepared));

  loop_api::ChatRequest request;
  request.model = ask.model;
  request.max_tokens = kCheckReplyTokens;
  request.messages = {loop_api::UserMessage{std::string(kCheckQuestion)}};
  auto reply = ask.transport->send(std::move(request));
  auto limit = check_time_out();
  auto first = co_await (std::move(reply) || std::move(limit));
  if (first.index() == 1) co_return check_ended(RunStatus::TimedOut);
  const auto& answered = std::get<0>(first);
  if (!answered) co_return check_ended(RunStatus::Failed, answered.error().message());
  co_return check_ended(RunStatus::Ok);
}

}  // namespace

std::string AgentCheck::to_json() const {
  nlohmann::ordered_json out{{"ok", ok}, {"status", status}, {"message", message}};
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

AgentCheck check_result(std::string_view name, const RunResult<RunOutcome>& ended) {
  if (!ended) return AgentCheck{.ok = false, .status = "failed", .message = ended.error().message()};
  const std::string status(status_word(ended->status));
  const std::string_view output = qarn_support::trim(ended->log_tail);
  switch (ended->status) {
    case RunStatus::Ok: return AgentCheck{.ok = true, .status = status, .message = fmt::format("{} answered.", name)};
    case RunStatus::Refused: return AgentCheck{.ok = false, .status = status, .message = std::string(output)};
    case RunStatus::Failed:
    case RunStatus::TimedOut:
    case RunStatus::Cancelled: break;
  }
  std::string message = output.empty() ? fmt::format("{} did not answer.", name)
                                       : fmt::format("{} did not answer. Last output: {}", name,
                                                     last_chars(output, kCheckQuoted));
  return AgentCheck{.ok = false, .status = status, .message = std::move(message)};
}

asio::awaitable<AgentCheck> check_agent(std::filesystem::path data_dir, AgentProfile profile,
                                        qarn_core::settings::Settings settings,
                                        std::shared_ptr<qarn_engine_proto::Breaker> breaker) {
  const std::string name = profile.name;
  RunResult<RunOutcome> ended = std::unexpected(RunError::set_up(""));
  if (std::holds_alternative<qarn_core::agent_profile::ClaudeCli>(profile.engine)) {
    auto runner = cli_claude::ClaudeCliRunner(kCheckLimit, settings.work_pc_mode).with_breaker(std::move(breaker));
    auto asked = runner.check(std::move(profile));
    ended = co_await std::move(asked);
  } else if (std::holds_alternative<qarn_core::agent_profile::CodexCli>(profile.engine)) {
    auto runner = cli_codex::CodexCliRunner(kCheckLimit, settings.work_pc_mode).with_breaker(std::move(breaker));
    auto asked = runner.check(std::move(profile));
    ended = co_await std::move(asked);
  } else {
    auto asked = check_api(std::move(data_dir), std::move(profile));
    ended = co_await std::move(asked);
  }
  co_return check_result(name, ended);
}

}  // namespace qarn_agent::handoff
