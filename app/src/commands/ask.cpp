// The Ask command (see corvane/commands/ask.hpp): the source and the question
// checked and the library searched on the blocking pool, then one chat call
// awaited on the command's task.
#include "corvane/commands/ask.hpp"

#include <algorithm>

#include "corvane/bridge/blocking.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_agent/brain/ask/answer.hpp"
#include "qarn_agent/brain/ask/prompt.hpp"
#include "qarn_agent/brain/ask/retrieve.hpp"
#include "qarn_agent/brain/settings.hpp"
#include "qarn_support/text.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::brain {
namespace {

namespace ask = qarn_agent::brain::ask;
namespace chat = qarn_agent::loop_api;
using qarn_agent::brain::source::BuiltinSource;

constexpr std::string_view kRefusalWord = "refusal";

// What a question is asked with.
struct AskPlan {
  BuiltinSource source;
  ask::AskQuery query;
};

// One chat call with the question and its numbered sources.
qarn_core::Awaitable<qarn_support::Result<ask::AskAnswer, ask::AskError>> ask_model(BuiltinSource source,
                                                                                    std::string question,
                                                                                    std::vector<ask::Source> sources) {
  const auto prompt = ask::build_prompt(question, sources);
  chat::ChatRequest request;
  request.model = source.model;
  request.messages.push_back(chat::UserMessage{prompt.user});
  request.system = prompt.system;
  request.max_tokens = std::min(source.reply_tokens, kAskReplyTokens);
  auto sending = source.transport->send(std::move(request));
  auto reply = co_await std::move(sending);
  if (!reply) co_return std::unexpected(ask::AskError::chat(reply.error().message()));
  // A refusal stands even when some text came with it.
  const auto* stop = std::get_if<chat::OtherStop>(&reply->stop);
  if (stop != nullptr && stop->word == kRefusalWord) co_return std::unexpected(ask::AskError::declined());
  const std::string answer = ask::clean_answer(reply->text.value_or(""));
  if (answer.empty()) co_return std::unexpected(ask::AskError::chat(std::string(ask::kEmptyAnswerReason)));
  co_return ask::parse_citations(answer, sources);
}

qarn_core::Awaitable<Reply> ask_orvek_command(Call call) {
  auto shared = call.state<state::AppState>();
  if (!shared) co_return std::unexpected(std::move(shared.error()));
  auto question = call.string_arg("question");
  if (!question) co_return std::unexpected(std::move(question.error()));
  auto meeting_id = call.optional_string_arg("meetingId");
  if (!meeting_id) co_return std::unexpected(std::move(meeting_id.error()));
  const auto state = std::move(*shared);

  // The source is checked first: without one, even a blank question is
  // told to set up AI.
  auto prepare = [settings = state->settings(), data_dir = state->data_dir, question = std::move(*question),
                  meeting_id = std::move(*meeting_id)]() -> Answered<AskPlan> {
    auto source = ask_source(settings, data_dir);
    if (!source) return std::unexpected(std::move(source.error()));
    auto query = ask_query(question, meeting_id);
    if (!query) return std::unexpected(std::move(query.error()));
    return AskPlan{std::move(*source), std::move(*query)};
  };
  auto plan = co_await blocking(std::move(prepare));
  if (!plan) co_return std::unexpected(std::move(plan.error()));

  auto gather = [db = state->db, query = plan->query,
                 budget = ask::TokenBudget{plan->source.context_tokens,
                                           plan->source.reply_tokens}]() -> Answered<std::vector<ask::Source>> {
    auto sources = ask::retrieve(*db, query, budget);
    if (!sources) {
      log_core_error("ask", sources.error());
      return std::unexpected(std::string(kMeetingsUnreadable));
    }
    return std::move(*sources);
  };
  auto sources = co_await blocking(std::move(gather));
  if (!sources) co_return std::unexpected(std::move(sources.error()));
  if (sources->empty()) co_return dto::dump(ask::to_json(ask::not_found()));

  auto asking = ask_model(std::move(plan->source), std::move(plan->query.question), std::move(*sources));
  auto answer = co_await std::move(asking);
  if (!answer) co_return std::unexpected(answer.error().message());
  co_return dto::dump(ask::to_json(*answer));
}

}  // namespace

Answered<BuiltinSource> ask_source(const qarn_core::settings::Settings& settings,
                                   const std::filesystem::path& data_dir) {
  const auto brain = qarn_agent::brain::settings::load(data_dir);
  auto resolved = BuiltinSource::resolve(settings, data_dir, brain);
  if (!resolved) return std::unexpected(resolved.error().message());
  if (!*resolved) return std::unexpected(std::string(kSetUpAiToAsk));
  return std::move(**resolved);
}

Answered<ask::AskQuery> ask_query(std::string_view question, const std::optional<std::string>& meeting_id) {
  const auto trimmed = qarn_support::trim(question);
  if (trimmed.empty()) return std::unexpected(std::string(kTypeAQuestion));
  ask::AskQuery query{std::string(trimmed), std::nullopt};
  if (meeting_id) {
    auto id = ulid_arg(*meeting_id);
    if (!id) return std::unexpected(std::string(kNotUnderstood));
    query.meeting_id = std::move(*id);
  }
  return query;
}

std::vector<Command> ask_commands() {
  return {{.name = "ask_orvek", .mode = commands::Mode::Async, .async = ask_orvek_command}};
}

}  // namespace corvane::commands::brain
