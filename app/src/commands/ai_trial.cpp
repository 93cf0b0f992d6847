// Trying an AI source before it is saved (see corvane/commands/ai_trial.hpp).
#include <fmt/format.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "corvane/commands/ai_source.hpp"
#include "corvane/bridge/blocking.hpp"
#include "corvane/commands/ai_trial.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_agent/brain/source.hpp"
#include "qarn_support/race_operators.hpp"

namespace corvane::commands::brain {
namespace {

namespace asio = boost::asio;
namespace chat = qarn_agent::loop_api;
using ChatKind = chat::ChatError::Kind;

constexpr std::string_view kTimedOut = "The AI source did not answer within 2 minutes.";
constexpr std::string_view kDeclinedTrial = "The model declined the test request. Try another model.";
constexpr std::string_view kRefusalStop = "refusal";
constexpr std::string_view kApiAnswered = "The API answered ";

// What is tried: the checked profile and the key it goes with.
struct TrialSource {
  qarn_core::agent_profile::AgentProfile profile;
  std::optional<qarn_core::Secret> key;
};

AiTestResult trial_failed(std::string_view sentence) { return {false, std::string(sentence)}; }

// The status at the head of an `Api` error's message, none when unreadable.
std::optional<std::uint16_t> answered_status(std::string_view message) {
  if (!message.starts_with(kApiAnswered)) return std::nullopt;
  const auto digits = message.substr(kApiAnswered.size());
  std::uint32_t status = 0;
  std::size_t count = 0;
  for (; count < digits.size() && digits[count] >= '0' && digits[count] <= '9'; ++count) {
    status = status * 10 + static_cast<std::uint32_t>(digits[count] - '0');
    if (status > 65535) return std::nullopt;
  }
  if (count == 0) return std::nullopt;
  return static_cast<std::uint16_t>(status);
}

asio::awaitable<void> trial_deadline(std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  boost::system::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

// The reply, or none when `limit` passed first; the unfinished call is then
// dropped, which stops its transfer.
asio::awaitable<std::optional<chat::ChatResult<chat::ChatResponse>>> answer_within(chat::SharedTransport transport,
                                                                                   chat::ChatRequest request,
                                                                                   std::chrono::milliseconds limit) {
  using namespace qarn_support::race_operators;
  auto asking = transport->send(std::move(request));
  auto waiting = trial_deadline(limit);
  auto first = co_await (std::move(asking) || std::move(waiting));
  if (first.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(first));
}

qarn_core::Awaitable<Reply> test_ai_source_command(Call call) {
  auto shared = call.state<state::AppState>();
  if (!shared) co_return std::unexpected(std::move(shared.error()));
  auto input = call.record_arg<AiSourceInput>("source");
  if (!input) co_return std::unexpected(std::move(input.error()));
  auto settings = (*shared)->settings();
  auto data_dir = (*shared)->data_dir;
  auto trying = try_source(std::move(settings), std::move(data_dir), std::move(*input),
                           qarn_agent::brain::source::transport_with_key);
  auto result = co_await std::move(trying);
  co_return to_json(result);
}

}  // namespace

std::string test_failure(const chat::ChatError& error, bool local) {
  switch (error.kind()) {
    case ChatKind::Request:
      return local ? "Nothing answered at that address. Check that the server is running and the address is right."
                   : "The provider could not be reached. Check your internet connection and try again.";
    case ChatKind::Reply: return "Something answered at that address, but not like an AI provider. Check the address.";
    case ChatKind::Api: break;
  }
  const auto status = answered_status(error.message()).value_or(0);
  if (status == 401 || status == 403) return "The provider turned this key down. Check it and try again.";
  if (status == 404) return "The provider does not know that model or address. Check both and try again.";
  if (status == 429) return "The provider is busy or this key is over its limit. Try again in a minute.";
  if (status >= 500 && status <= 599) return "The provider had a problem. Try again in a few minutes.";
  return "The provider refused the test request. Check the model name and try again.";
}

qarn_core::Awaitable<AiTestResult> try_source(qarn_core::settings::Settings settings, std::filesystem::path data_dir,
                                              AiSourceInput input, TransportMaker make_transport,
                                              std::chrono::milliseconds limit) {
  // The check and the saved key read the secrets store.
  auto prepare = [settings = std::move(settings), data_dir = std::move(data_dir),
                  input = std::move(input)]() -> Answered<TrialSource> {
    auto checked = check_input(settings, data_dir, input);
    if (!checked) return std::unexpected(std::move(checked.error()));
    TrialSource trial{std::move(checked->profile), std::move(checked->key)};
    if (!trial.key && checked->same_endpoint) trial.key = saved_key_for(settings, data_dir, trial.profile.engine);
    return trial;
  };
  auto prepared = co_await blocking(std::move(prepare));
  if (!prepared) co_return trial_failed(prepared.error());

  const bool local = std::holds_alternative<qarn_core::agent_profile::Local>(prepared->profile.engine);
  const std::string model = prepared->profile.model.value_or("");
  auto transport = make_transport(prepared->profile, std::move(prepared->key));
  if (!transport) co_return trial_failed(transport.error().message());

  chat::ChatRequest request;
  request.model = model;
  request.messages.push_back(chat::UserMessage{std::string(kTrialPrompt)});
  request.max_tokens = kTrialReplyTokens;
  auto answering = answer_within(std::move(*transport), std::move(request), limit);
  auto answered = co_await std::move(answering);
  if (!answered) co_return trial_failed(kTimedOut);
  if (!*answered) co_return trial_failed(test_failure(answered->error(), local));
  const auto* stop = std::get_if<chat::OtherStop>(&(*answered)->stop);
  if (stop != nullptr && stop->word == kRefusalStop) co_return trial_failed(kDeclinedTrial);
  co_return AiTestResult{true, fmt::format("{} answered. AI is ready.", model)};
}

std::vector<Command> ai_trial_commands() {
  return {{.name = "test_ai_source", .mode = commands::Mode::Async, .async = test_ai_source_command}};
}

}  // namespace corvane::commands::brain
